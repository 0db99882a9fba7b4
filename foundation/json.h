// RapidJSON as the system uses it: its assertions are handled errors, and the unpaired
// surrogate escapes that pages write are repaired before a text is parsed.
//
// Include this header before any RapidJSON header: it decides how RapidJSON checks its own
// conditions. A failed condition throws CJsonAssertion (the parse functions catch it and treat
// the text as invalid); in fuzzing builds (KST_JSON_ASSERT_ABORTS) it aborts, so a fuzzer sees it.
#pragma once

#if defined(RAPIDJSON_ASSERT) && !defined(KST_JSON_ASSERT_DEFINED)
#error "foundation/json.h must come before every RapidJSON header"
#endif

#include <cstddef>
#include <string>

class CJsonAssertion final {
public:
    explicit CJsonAssertion(const char* condition) : m_condition(condition) {}
    const char* GetCondition() const { return m_condition; }

private:
    const char* m_condition;
};

[[noreturn]] void JsonAssertionFailed(const char* condition, const char* file, int line);

#ifndef KST_JSON_ASSERT_DEFINED
#define KST_JSON_ASSERT_DEFINED 1
#define RAPIDJSON_ASSERT(x) ((x) ? static_cast<void>(0) : JsonAssertionFailed(#x, __FILE__, __LINE__))
#endif

#include <rapidjson/document.h>
#include <rapidjson/encodings.h>
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

// Copies the text into repaired with every "\u" escape of an unpaired surrogate (a high one not
// followed by the escape of a low one, or a low one alone) written as "\uFFFD", so that such a
// string reads with U+FFFD in its place. Escaped backslashes are honoured. Returns false and
// leaves repaired alone when the text has no such escape.
bool RepairLoneSurrogateEscapes(const char16_t* text, size_t length, std::u16string& repaired);
