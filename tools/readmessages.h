// Which of the messages that ITK and its image libraries print while a
// file is read or written mean that voxels were lost, left unread or not
// written: all but those its format's entry in the table of formats finds
// harmless.
#ifndef READMESSAGES_H
#define READMESSAGES_H

#include <string>

#include "diagnostics.h"
#include "inputformats.h"
#include "itkMacro.h"

// Whether a printed line opens a message of several lines: ITK's and
// GDCM's warnings and errors ("WARNING: In <source>, line <n>" or "Warning:
// In …", then their text) run on to the next empty line.
inline bool opensBlockMessage(const std::string& line)
{
  for (const char* start : {"WARNING: In ", "Warning: In ", "ERROR: In ", "Error: In "}) {
    if (line.compare(0, std::char_traits<char>::length(start), start) == 0) {
      return true;
    }
  }
  return false;
}

// The messages printed that count against a read or write of the format
// that ITK's ImageIO class of that name handles: every message but ITK's
// Analyze notice and those the format's table entry finds harmless. A
// message is a block as above, or else a single line.
inline std::string messagesThatCount(const std::string& imageIO, const std::string& printed)
{
  const std::string remaining = withoutAnalyzeNotice(printed);
  bool (*harmless)(const std::string&) = inputFormat(imageIO).harmlessMessage;
  std::string counted;
  std::string::size_type start = 0;
  while (start < remaining.size()) {
    std::string::size_type end = remaining.find('\n', start);
    end = end == std::string::npos ? remaining.size() : end + 1;
    if (opensBlockMessage(remaining.substr(start, end - start))) {
      const std::string::size_type blank = remaining.find("\n\n", start);
      end = blank == std::string::npos ? remaining.size() : blank + 2;
    }
    const std::string message = remaining.substr(start, end - start);
    const bool blank = message.find_first_not_of(" \t\r\n") == std::string::npos;
    if (!blank && (harmless == nullptr || !harmless(message))) {
      counted += message;
    }
    start = end;
  }
  return counted;
}

// Runs work() (reading or writing a file through `process`, an ITK reader
// or writer) and throws, with `what` and the messages as the description,
// when anything that counts against the format was printed. What was
// printed before an exception of work() goes to standard error with it.
template <typename TProcess, typename TWork>
void watchMessages(TProcess* process, const std::string& what, TWork work)
{
  const std::string printed = captureStandardError(work);
  const itk::ImageIOBase* io = process->GetImageIO();
  const std::string counted = messagesThatCount(io ? io->GetNameOfClass() : "", printed);
  if (!counted.empty()) {
    throw itk::ExceptionObject(__FILE__, __LINE__, what + " failed: " + counted, ITK_LOCATION);
  }
}

template <typename TReader, typename TWork>
void watchReading(TReader* reader, TWork work)
{
  watchMessages(reader, std::string("Reading ") + reader->GetFileName(), work);
}

#endif
