// Host call contract shared by the plug-ins: the call-form test, variable
// and field lookup, the image roles, reading settings, the input checks that
// keep a call from reading past a host array, and result creation.
//
// Every stop goes through mexErrMsgTxt and never returns. Messages are code
// page 1250 bytes ("á" E1, "ě" EC, "í" ED).
#pragma once

#include <cstddef>
#include <cstdint>

#include "mex.h"

enum class Workspace { Caller, Global };

// Short field messages ("Nemám _IMAGE_.dim") or the long ones of regforces
// ("Nemám globální proměnnou _IMAGE_.dim").
enum class FieldMessage { Short, Long };

// Argument count first, then result count.
void checkCallForm(int argumentCount, int resultCount, int expectedResults, const char* callForm);

// Looks a variable up by name; `label` names it in the message (the role
// label of an image struct), defaulting to the name itself.
const mxArray* requireVariable(Workspace workspace, const char* name, const char* label = nullptr);

// The value of `field` in element 0 of `record`. A variable that is no
// struct, or a struct array without elements, stops with the field message
// too: the host gives no value for either.
const mxArray* requireField(const mxArray* record, const char* field, const char* label,
                            FieldMessage style);

// The displacement field's globals XD, YD, ZD, looked up in that order.
struct DisplacementLookup {
  const mxArray* component[3];
};
DisplacementLookup requireDisplacementField();

struct ImageRoles {
  const char* reference;
  const char* floating;
};

// 0: IMAGE is the reference image, MODEL the floating one; any other value
// the reverse.
ImageRoles selectImageRoles(int imageToModel);

// Setting conversions. Truncation of a value outside the int range (NaN
// included) gives INT_MIN, as the processor's own conversion does, so such
// a setting behaves like a huge negative one instead of being undefined.
int truncateSetting(double value);
float roundSetting(double value);

// Element `element` of a double setting, after checking that it is a full
// double array holding that element.
double settingElement(const mxArray* setting, const char* label, int element);
int intSetting(const mxArray* setting, const char* label);
float singleSetting(const mxArray* setting, const char* label);
// Elements 0, 1, 2 truncated: `xstep`, `mt`, `dim`.
void intSettingVector3(const mxArray* setting, const char* label, int values[3]);

// Formats a message into a static buffer (nothing to free if the host
// unwinds) and stops the call with it.
#if defined(__GNUC__)
#define REG_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define REG_PRINTF_FORMAT
#endif
[[noreturn]] void stopCall(const char* format, ...) REG_PRINTF_FORMAT;

// Checks that `array` is a full array of class `classId` with at least
// `elements` elements, stopping with a message that names `label`. A
// complex array passes: its data start is that of its real part.
void requireArray(const mxArray* array, mxClassID classId, std::int64_t elements,
                  const char* label);

const float* singleData(const mxArray* array, std::int64_t elements, const char* label);
const std::uint8_t* byteData(const mxArray* array, std::int64_t elements, const char* label);
const std::int32_t* int32Data(const mxArray* array, std::int64_t elements, const char* label);

// a·b as the int product that sizes and the voxel index use; stops when it
// leaves the int range.
int intProduct(int a, int b, const char* label);

// dim0·dim1·dim2 as the voxel index forms it from extents of any sign:
// dim0·dim1 an int product (intProduct), times dim2 in 64 bits.
std::int64_t gridProduct(const int dim[3], const char* label);

// The voxels that a volume loop visits: gridProduct, or 0 when an extent
// is 0 or less, since the loop over that axis then has no iteration.
std::int64_t gridVoxelCount(const int dim[3], const char* label);

// The highest level among the first `count` voxels of `data` (0 if none).
std::uint8_t highestLevel(const std::uint8_t* data, std::int64_t count);

// Stops with the message for extents whose product leaves the host's sizes.
[[noreturn]] void stopTooLarge(const char* label);

// Stops when a non-zero level of `data` (first `count` voxels) is not below
// `levelCount`, the rows or columns available for it.
void requireLevelsBelow(const std::uint8_t* data, std::int64_t count, int levelCount,
                        const char* label);

// Stops unless every level less `lowest` (level 0 included) is below
// `levelCount`: for levels that index rows or columns after calib[0] is
// taken off.
void requireLevelsWithin(const std::uint8_t* data, std::int64_t count, int lowest, int levelCount,
                         const char* label);

// Level count calib[1] − calib[0] + 1 of an image record's `calib` field.
int levelCount(const mxArray* calib, const char* label);

// Single, real, zero-filled results. A negative extent is taken as 0.
mxArray* createSingleMatrix(int rows, int columns);
mxArray* createSingleArray3(const int dimensions[3]);
float* singleResultData(mxArray* result);
// Sets every element to 0 once more, as the histogram and cost-table
// plug-ins do after creating their result.
void clearResult(mxArray* result);
