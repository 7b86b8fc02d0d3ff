// Which of the lines that ITK and its image libraries print while a file is
// read mean that voxels were lost or left unread: all but those its
// format's entry in the table of input formats finds harmless.
#ifndef READMESSAGES_H
#define READMESSAGES_H

#include <string>

#include "diagnostics.h"
#include "inputformats.h"
#include "itkMacro.h"

// The printed lines that count against a read of the format ITK's ImageIO
// class of that name reads, with ITK's Analyze notice and the lines the
// format's table entry finds harmless taken out.
inline std::string messagesThatCount(const std::string& imageIO, const std::string& printed)
{
  const std::string remaining = withoutAnalyzeNotice(printed);
  bool (*harmless)(const std::string&) = inputFormat(imageIO).harmlessLine;
  std::string counted;
  std::string::size_type start = 0;
  while (start < remaining.size()) {
    std::string::size_type end = remaining.find('\n', start);
    end = end == std::string::npos ? remaining.size() : end + 1;
    const std::string line = remaining.substr(start, end - start);
    const bool blank = line.find_first_not_of(" \t\r\n") == std::string::npos;
    if (!blank && (harmless == nullptr || !harmless(line))) {
      counted += line;
    }
    start = end;
  }
  return counted;
}

// Runs work() (reading the header or the voxels of the reader's file) and
// throws, with the lines as the description, when anything that counts
// against the read was printed. What was printed before an exception of
// work() goes to standard error with it.
template <typename TReader, typename TWork>
void watchReading(TReader* reader, TWork work)
{
  const std::string printed = captureStandardError(work);
  const itk::ImageIOBase* io = reader->GetImageIO();
  const std::string counted = messagesThatCount(io ? io->GetNameOfClass() : "", printed);
  if (!counted.empty()) {
    throw itk::ExceptionObject(
        __FILE__, __LINE__, std::string("Reading ") + reader->GetFileName() + " failed: " + counted,
        ITK_LOCATION);
  }
}

#endif
