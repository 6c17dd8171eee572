// Engine error codes: every fallible engine operation returns its value or one
// of these; nothing in the engine throws.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

namespace halvane {

// X-macro list of the engine's own failures. The enumeration below and the switch of error_name
// both expand it, so a name added here gets its value and its text together. Position decides the
// number: OutOfMemory comes first and becomes 1, NoSpaceLeft 2, and an entry put in the middle
// renumbers those after it. A name may stand in just one of the two lists, since both feed the
// same enumeration.
#define HALVANE_PLATFORM_ERRORS(X)                                                            \
  X(OutOfMemory) X(NoSpaceLeft) X(InvalidArgument) X(Unexpected)                              \
  /* start-up */                                                                              \
  X(MultipleActions) X(InvalidAction) X(GlslangInitFailed) X(InvalidResourcesDir)             \
  /* operating-system services */                                                             \
  X(BufferTooSmall) X(NoHomeDir) X(ThreadSpawnFailed) X(ThreadIncompatible)                                         \
  /* event loop */                                                                            \
  X(ProcessFdQuotaExceeded) X(SystemFdQuotaExceeded) X(SystemResources) X(AccessDenied)       \
  X(EventNotFound) X(ProcessNotFound) X(NestedRunsNotAllowed) X(EventfdCreateFailed)          \
  X(EventfdWriteFailed) X(Canceled) X(PermissionDenied) X(NoSuchProcess) X(EndOfFile)         \
  X(ConnectionRefused) X(NetworkUnreachable) X(ConnectionTimedOut) X(WouldBlock)              \
  X(BrokenPipe) X(ConnectionResetByPeer) X(NotOpenForReading) X(NotOpenForWriting)            \
  X(IsDir) X(InvalidOperation)                                                                \
  /* tmux control mode: listings and layouts */                                              \
  X(MissingEntry) X(ExtraEntry) X(FormatError) X(SyntaxError) X(ChecksumMismatch)            \
  /* fonts */                                                                                 \
  X(AtlasFull) X(FontInitFailure) X(InvalidSVGTable) X(EndOfStream) X(OS2VersionNotSupported)   \
  X(CollectionFull) X(DeferredLoadingUnavailable) X(SetSizeFailed) X(SpecialHasNoFace)         \
  X(IndexOutOfBounds) X(DefaultUnavailable) X(CannotLoadPrimaryFont) X(FontNotFound)           \
  X(Utf8CannotEncodeSurrogateHalf) X(CodepointTooLarge) X(InvalidAtlasFormat)                  \
  /* child process and pty */                                                                 \
  X(InputNotFound) X(InputFailed) X(OpenptyFailed) X(ProcessNotStarted) X(ProcessNoPid)       \
  X(Unsupported) X(IoctlFailed) X(WriteFailed) X(NameTooLong) X(KillFailed) X(GetModeFailed)  \
  X(ProcessGroupFailed) X(SetControllingTerminalFailed) X(FileNotFound)                      \
  /* embedding interface */                                                                   \
  X(GetInputSourceFailed) X(InvalidEnumTag) X(GtkViewMustBeSet) X(InvalidUtf8)            \
  /* OpenGL back end */                                                                       \
  X(GlFailed) X(NoGlContext) X(Defunct)                                                       \
  /* custom shaders */                                                                        \
  X(StreamTooLong) X(GlslangFailed) X(SpirvInvalid) X(SpvcFailed)

// Oniguruma's result codes, by name (code, name).
#define HALVANE_REGEX_ERRORS(X)                                                               \
  X(-1, Mismatch) X(-2, NoSupportConfig) X(-3, Abort) X(-5, Memory) X(-6, TypeBug)            \
  X(-11, ParserBug) X(-12, StackBug) X(-13, UndefinedBytecode) X(-14, UnexpectedBytecode)     \
  X(-15, MatchStackLimitOver) X(-16, ParseDepthLimitOver) X(-17, RetryLimitInMatchOver)       \
  X(-18, RetryLimitInSearchOver) X(-19, SubexpCallLimitInSearchOver)                          \
  X(-21, DefaultEncodingIsNotSet) X(-22, SpecifiedEncodingCantConvertToWideChar)              \
  X(-23, FailToInitialize) X(-100, EndPatternAtLeftBrace) X(-101, EndPatternAtLeftBracket)    \
  X(-102, EmptyCharClass) X(-103, PrematureEndOfCharClass) X(-104, EndPatternAtEscape)        \
  X(-105, EndPatternAtMeta) X(-106, EndPatternAtControl) X(-108, MetaCodeSyntax)              \
  X(-109, ControlCodeSyntax) X(-110, CharClassValueAtEndOfRange)                              \
  X(-111, CharClassValueAtStartOfRange) X(-112, UnmatchedRangeSpecifierInCharClass)           \
  X(-113, TargetOfRepeatOperatorNotSpecified) X(-114, TargetOfRepeatOperatorInvalid)          \
  X(-115, NestedRepeatOperator) X(-116, UnmatchedCloseParenthesis)                            \
  X(-117, EndPatternWithUnmatchedParenthesis) X(-118, EndPatternInGroup)                      \
  X(-119, UndefinedGroupOption) X(-120, InvalidGroupOption) X(-121, InvalidPosixBracketType)  \
  X(-122, InvalidLookBehindPattern) X(-123, InvalidRepeatRangePattern) X(-200, TooBigNumber)  \
  X(-201, TooBigNumberForRepeatRange) X(-202, UpperSmallerThanLowerInRepeatRange)             \
  X(-203, EmptyRangeInCharClass) X(-204, MismatchCodeLengthInClassRange)                      \
  X(-205, TooManyMultiByteRanges) X(-206, TooShortMultiByteString)                            \
  X(-207, TooBigBackrefNumber) X(-208, InvalidBackref)                                        \
  X(-209, NumberedBackrefOrCallNotAllowed) X(-210, TooManyCaptures)                           \
  X(-212, TooLongWideCharValue) X(-213, UndefinedOperator) X(-214, EmptyGroupName)            \
  X(-215, InvalidGroupName) X(-216, InvalidCharInGroupName) X(-217, UndefinedNameReference)   \
  X(-218, UndefinedGroupReference) X(-219, MultiplexDefinedName)                              \
  X(-220, MultiplexDefinitionNameCall) X(-221, NeverEndingRecursion)                          \
  X(-222, GroupNumberOverForCaptureHistory) X(-223, InvalidCharPropertyName)                  \
  X(-224, InvalidIfElseSyntax) X(-225, InvalidAbsentGroupPattern)                             \
  X(-226, InvalidAbsentGroupGeneratorPattern) X(-227, InvalidCalloutPattern)                  \
  X(-228, InvalidCalloutName) X(-229, UndefinedCalloutName) X(-230, InvalidCalloutBody)       \
  X(-231, InvalidCalloutTagName) X(-232, InvalidCalloutArg) X(-400, InvalidCodePointValue)    \
  X(-401, TooBigWideCharValue) X(-402, NotSupportedEncodingCombination)                       \
  X(-403, InvalidCombinationOfOptions) X(-404, TooManyUserDefinedObjects)                     \
  X(-405, TooLongPropertyName) X(-406, VeryInefficientPattern)                                \
  X(-500, LibraryIsNotInitialized) X(0, Unknown)

// The values are engine numbers, counted up from None, and not those of Oniguruma. A library code
// such as -1 has to be converted to Mismatch through the list; casting the integer would give an
// unrelated value.
enum class Error : uint16_t {
  None = 0,
#define HALVANE_ERROR_ENUM(name) name,
// Drops the library code and keeps the name, which lets the second list continue the count right
// after SpvcFailed.
#define HALVANE_REGEX_ENUM(code, name) name,
  HALVANE_PLATFORM_ERRORS(HALVANE_ERROR_ENUM) HALVANE_REGEX_ERRORS(HALVANE_REGEX_ENUM)
#undef HALVANE_ERROR_ENUM
#undef HALVANE_REGEX_ENUM
};

// The error's name as log lines show it ("OutOfMemory"); "None" for no error.
const char* error_name(Error error);

// An error code: an enumeration whose None, its zero, is no error (a module's
// own codes may stand there), or a message (null for none).
template <typename E>
concept ErrorCode = std::is_pointer_v<E> || (std::is_enum_v<E> && requires { requires E::None == E{}; });

// A value or an error: ok when the error is none. T must be
// default-constructible and movable.
template <typename T, ErrorCode E = Error>
class [[nodiscard]] Result {
 public:
  // Lets a function write `return value;`. The argument is taken by value and moved in, so
  // move-only types work too, such as the std::unique_ptr that ThreadMailbox::make returns. T and
  // E must be different types, or this constructor and the next would have the same signature.
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  // Lets a function write `return Error::NoSpaceLeft;`. The value stays default-constructed.
  // Passing the none code here gives an ok result that holds that default value, so hand over an
  // error only after finding that there is one.
  Result(E error) : error_(error) {}             // NOLINT: implicit by design

  // E{} is None for an enumeration and null for a message pointer. With a message it is the
  // pointer that counts and not the text, so an empty but non-null string is still an error.
  bool ok() const { return error_ == E{}; }
  // Explicit, so a result works in `if (!result)` but does not turn into a number or a bool by
  // accident. For a Result holding a std::optional this answers just whether the call failed;
  // whether something was found takes a second test on `*result`, as the resources search does.
  explicit operator bool() const { return ok(); }
  // Equal to E{} when the result is ok; error_name then gives "None" for the default error type.
  E error() const { return error_; }
  // None of the accessors checks ok(). After an error they refer to the default-constructed value,
  // for instance 0 for an int, so test the result first or a failure reads as a plain zero.
  T& value() { return value_; }
  const T& value() const { return value_; }
  // Gives an lvalue, so taking the value out without a copy needs `std::move(*result)`, as
  // start-up does with the resources path.
  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  // Reaches members of the value directly; on a Result holding a std::optional,
  // `result->value_or(...)` is called on the optional.
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

 private:
  // Present even when the result is an error, which is why T must be default-constructible. A
  // reference or pointer from the accessors lasts as long as this Result does.
  T value_{};
  // Starts as none, so the value constructor makes an ok result without touching it.
  E error_{};
};

// Success or an error.
template <ErrorCode E>
class [[nodiscard]] Result<void, E> {
 public:
  // Success is the default state, so a function returning Status ends with `return {};`.
  Result() = default;
  // Takes the none code as well: Status(Error::None) is ok, so a stored code can be wrapped
  // without a branch.
  Result(E error) : error_(error) {}  // NOLINT: implicit by design

  bool ok() const { return error_ == E{}; }
  explicit operator bool() const { return ok(); }
  E error() const { return error_; }

 private:
  // The whole state of this form: with no value beside it, a Status is as small as its error code.
  E error_{};
};

using Status = Result<void>;

}  // namespace halvane
