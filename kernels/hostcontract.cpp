/*
 * Implements the host call contract. Each failed check formats its message into one static buffer
 * and ends the call through mexErrMsgTxt, so any function here that returns has passed its checks.
 * Lookups find variables and struct fields. requireArray checks the class, sparseness and element
 * count before the typed getters hand out data pointers. Settings are read as double elements,
 * then truncated or narrowed. The size helpers keep the int products of a voxel index in range,
 * the level checks keep byte levels within the calib rows, and the creators make zero-filled
 * single results.
 */
#include "hostcontract.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Large enough for any message of the family: names are host identifiers.
char messageBuffer[1024];

// Gives the class names used in the wrong-class message of requireArray; any class other than
// these four is shown as "?".
const char* className(mxClassID classId)
{
  switch (classId) {
    case mxDOUBLE_CLASS:
      return "double";
    case mxSINGLE_CLASS:
      return "single";
    case mxUINT8_CLASS:
      return "uint8";
    case mxINT32_CLASS:
      return "int32";
    default:
      return "?";
  }
}

}  // namespace

void stopCall(const char* format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  // vsnprintf cuts an over-long message at 1023 bytes plus the terminator, so it cannot write past
  // the buffer.
  std::vsnprintf(messageBuffer, sizeof messageBuffer, format, arguments);
  va_end(arguments);
  mexErrMsgTxt(messageBuffer);
  // The host ends the call inside mexErrMsgTxt; should it ever come back,
  // nothing after a stop may run.
  std::abort();
}

void checkCallForm(int argumentCount, int resultCount, int expectedResults, const char* callForm)
{
  // The argument count is tested first, so a call that is wrong in both counts reports only the
  // arguments.
  if (argumentCount != 0)
    stopCall("Chyba ve vstupnich parametrech\n%s\n", callForm);
  if (resultCount != expectedResults)
    stopCall("Chyba ve vystupnich parametrech\n%s\n", callForm);
}

const mxArray* requireVariable(Workspace workspace, const char* name, const char* label)
{
  const bool caller = workspace == Workspace::Caller;
  const mxArray* variable = mexGetVariablePtr(caller ? "caller" : "global", name);
  if (variable == nullptr) {
    // The caller and global workspaces get different messages; a null label falls back to the
    // variable name.
    if (caller)
      stopCall("Nem\xE1m prom\xECnnou %s.\n", label ? label : name);
    stopCall("Nem\xE1m glob\xE1ln\xED prom\xECnnou %s.\n", label ? label : name);
  }
  return variable;
}

const mxArray* requireField(const mxArray* record, const char* field, const char* label,
                            FieldMessage style)
{
  const mxArray* value = nullptr;
  // The host hands out no element 0 of an empty struct array and refuses a
  // field lookup on anything that is not a struct; both count as no value.
  if (mxIsStruct(record) && mxGetNumberOfElements(record) > 0) {
    const int fieldNumber = mxGetFieldNumber(record, field);
    // mxGetFieldNumber gives a negative number for a field the struct lacks, which leaves value
    // null and stops below.
    if (fieldNumber >= 0)
      value = mxGetFieldByNumber(record, 0, fieldNumber);
  }
  if (value == nullptr) {
    if (style == FieldMessage::Short)
      stopCall("Nem\xE1m %s.%s\n", label, field);
    stopCall("Nem\xE1m glob\xE1ln\xED prom\xECnnou %s.%s\n", label, field);
  }
  return value;
}

DisplacementLookup requireDisplacementField()
{
  DisplacementLookup field{};
  // A missing XD is reported before YD or ZD, because the lookups stop in this order.
  field.component[0] = requireVariable(Workspace::Global, "XD");
  field.component[1] = requireVariable(Workspace::Global, "YD");
  field.component[2] = requireVariable(Workspace::Global, "ZD");
  return field;
}

ImageRoles selectImageRoles(int imageToModel)
{
  // For example, 0 makes IMAGE the reference and MODEL the floating image, while 1 or −1 gives the
  // reverse.
  if (imageToModel == 0)
    return {"IMAGE", "MODEL"};
  return {"MODEL", "IMAGE"};
}

int truncateSetting(double value)
{
  // The open bounds pass every double whose truncation fits an int, so −2147483648.9 gives INT_MIN
  // and 2147483647.9 gives INT_MAX, while 2147483648.0 fails. NaN fails both comparisons, so the
  // negated test catches it.
  if (!(value > -2147483649.0 && value < 2147483648.0))
    return INT_MIN;
  return static_cast<int>(value);
}

float roundSetting(double value)
{
  return static_cast<float>(value);
}

void requireArray(const mxArray* array, mxClassID classId, std::int64_t elements, const char* label)
{
  // Class is checked before sparseness and size, so a wrong class is reported first.
  if (mxGetClassID(array) != classId)
    stopCall("Prom\xECnn\xE1 %s nen\xED typu %s.\n", label, className(classId));
  // A sparse array's data holds only its non-zero elements, not the
  // column-major elements that are read. A complex array is read as its
  // real part, which holds every element.
  if (mxIsSparse(array))
    stopCall("Prom\xECnn\xE1 %s je \xF8\xED\x64k\xE1 matice.\n", label);
  // The count is compared in 64 bits. A request of 0 elements passes any full array of the right
  // class, even an empty one.
  const auto available = static_cast<std::int64_t>(mxGetNumberOfElements(array));
  if (available < elements)
    stopCall("Prom\xECnn\xE1 %s m\xE1 m\xE1lo prvk\xF9: %lld m\xEDsto %lld.\n", label,
             static_cast<long long>(available), static_cast<long long>(elements));
}

double settingElement(const mxArray* setting, const char* label, int element)
{
  // Element 0 needs at least one element, so the check asks for element + 1.
  requireArray(setting, mxDOUBLE_CLASS, element + 1, label);
  return mxGetPr(setting)[element];
}

int intSetting(const mxArray* setting, const char* label)
{
  return truncateSetting(settingElement(setting, label, 0));
}

float singleSetting(const mxArray* setting, const char* label)
{
  return roundSetting(settingElement(setting, label, 0));
}

void intSettingVector3(const mxArray* setting, const char* label, int values[3])
{
  requireArray(setting, mxDOUBLE_CLASS, 3, label);
  const double* elements = mxGetPr(setting);
  for (int k = 0; k < 3; ++k)
    values[k] = truncateSetting(elements[k]);
}

const float* singleData(const mxArray* array, std::int64_t elements, const char* label)
{
  requireArray(array, mxSINGLE_CLASS, elements, label);
  return static_cast<const float*>(mxGetData(array));
}

const std::uint8_t* byteData(const mxArray* array, std::int64_t elements, const char* label)
{
  requireArray(array, mxUINT8_CLASS, elements, label);
  return static_cast<const std::uint8_t*>(mxGetData(array));
}

const std::int32_t* int32Data(const mxArray* array, std::int64_t elements, const char* label)
{
  requireArray(array, mxINT32_CLASS, elements, label);
  return static_cast<const std::int32_t*>(mxGetData(array));
}

int intProduct(int a, int b, const char* label)
{
  // Two ints multiplied in 64 bits cannot overflow. For example, 50000·50000 = 2.5e9 exceeds
  // INT_MAX and stops.
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  if (product < INT_MIN || product > INT_MAX)
    stopTooLarge(label);
  return static_cast<int>(product);
}

std::int64_t gridProduct(const int dim[3], const char* label)
{
  // Only dim0·dim1 has to fit an int. With dims 1000, 1000, 3000, the product 1e6 passes and 3e9
  // is returned.
  return static_cast<std::int64_t>(intProduct(dim[0], dim[1], label)) * dim[2];
}

std::int64_t gridVoxelCount(const int dim[3], const char* label)
{
  const std::int64_t product = gridProduct(dim, label);
  // The product is still formed and checked when an extent is not positive. For dims {−2, 5, 7} it
  // is −70, and the count is 0.
  return dim[0] > 0 && dim[1] > 0 && dim[2] > 0 ? product : 0;
}

void stopTooLarge(const char* label)
{
  stopCall("Rozm\xECry %s jsou p\xF8\xEDli\x9A velk\xE9.\n", label);
}

std::uint8_t highestLevel(const std::uint8_t* data, std::int64_t count)
{
  std::uint8_t highest = 0;
  for (std::int64_t v = 0; v < count; ++v)
    highest = data[v] > highest ? data[v] : highest;
  return highest;
}

namespace {

[[noreturn]] void stopLevelOutsideCalib(const char* label, int level)
{
  stopCall("Prom\xECnn\xE1 %s m\xE1 \xFArove\xF2 %d mimo calib.\n", label, level);
}

}  // namespace

void requireLevelsBelow(const std::uint8_t* data, std::int64_t count, int levelCount,
                        const char* label)
{
  const std::uint8_t highest = highestLevel(data, count);
  // A highest level of 0 always passes, whatever levelCount is. With levelCount 4, a level of 4
  // stops and 3 passes.
  if (highest != 0 && highest >= levelCount)
    stopLevelOutsideCalib(label, highest);
}

void requireLevelsWithin(const std::uint8_t* data, std::int64_t count, int lowest, int levelCount,
                         const char* label)
{
  // Empty data passes without being read.
  if (count == 0)
    return;
  std::uint8_t least = 255;
  std::uint8_t highest = 0;
  for (std::int64_t v = 0; v < count; ++v) {
    least = data[v] < least ? data[v] : least;
    highest = data[v] > highest ? data[v] : highest;
  }
  // With lowest 10 and levelCount 5, levels 10 to 14 pass. A level of 9 stops naming 9, and 15
  // stops naming 15 because 15 − 10 = 5. The least level is checked first.
  if (least < lowest)
    stopLevelOutsideCalib(label, least);
  if (highest - lowest >= levelCount)
    stopLevelOutsideCalib(label, highest);
}

int levelCount(const mxArray* calib, const char* label)
{
  const std::uint8_t* levels = byteData(calib, 2, label);
  // For example, calib [10, 14] gives 5. If calib[1] is below calib[0], the result is 0 or
  // negative and nothing here stops it.
  return static_cast<int>(levels[1]) - static_cast<int>(levels[0]) + 1;
}

mxArray* createSingleMatrix(int rows, int columns)
{
  return mxCreateNumericMatrix(rows > 0 ? rows : 0, columns > 0 ? columns : 0, mxSINGLE_CLASS,
                               mxREAL);
}

mxArray* createSingleArray3(const int dimensions[3])
{
  mwSize extents[3];
  for (int k = 0; k < 3; ++k)
    extents[k] = dimensions[k] > 0 ? dimensions[k] : 0;
  return mxCreateNumericArray(3, extents, mxSINGLE_CLASS, mxREAL);
}

float* singleResultData(mxArray* result)
{
  return static_cast<float*>(mxGetData(result));
}

void clearResult(mxArray* result)
{
  const std::size_t elements = mxGetNumberOfElements(result);
  // The byte count assumes 4-byte float elements, so this only fits the single results created
  // above.
  if (elements > 0)
    std::memset(mxGetData(result), 0, elements * sizeof(float));
}
