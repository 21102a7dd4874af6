#include "FormatText.h"

#include <stdlib.h>

namespace {

// A value whose upper 16 bits are clear is a string number, not a pointer.
bool IsStringNumber(LPCSTR text)
{
    return (reinterpret_cast<ULONG_PTR>(text) >> 16) == 0;
}

UINT StringNumber(LPCSTR text)
{
    return static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text));
}

// The text itself, or the string it names.
CString TextOrString(LPCSTR text)
{
    if (!IsStringNumber(text))
        return CString(text);
    CString loaded;
    LoadStringOrThrow(StringNumber(text), loaded);
    return loaded;
}

// Ends an argument list on every way out, exceptions included.
class ArgListEnd
{
public:
    explicit ArgListEnd(va_list& args) : m_args(args) {}
    ~ArgListEnd() { va_end(m_args); }
    ArgListEnd(const ArgListEnd&) = delete;
    ArgListEnd& operator=(const ArgListEnd&) = delete;

private:
    va_list& m_args;
};

} // namespace

CString& LoadStringOrThrow(UINT id, CString& text)
{
    if (!text.LoadString(id))
        AfxThrowResourceException(id);
    return text;
}

CString& FormatTextV(CString& out, LPCSTR format, va_list args)
{
    // Built apart and appended at the end: a failure leaves out as it was.
    // The locals free themselves when an exception passes through.
    const CString formatText = TextOrString(format);
    CString result;
    for (LPCSTR p = formatText; *p; ++p) {
        if (*p != '%') {
            result += *p;
            continue;
        }
        const char directive = *++p;
        if (directive == '\0')
            break;                  // a lone "%" at the end is dropped
        if (directive == 'd') {
            char digits[16];
            result += _itoa(va_arg(args, int), digits, 10);
        } else if (directive == 's') {
            result += TextOrString(va_arg(args, LPCSTR));
        } else {
            result += directive;    // "%%" and "%x": the character, no argument
        }
    }
    out += result;
    return out;
}

CString& FormatText(CString& out, LPCSTR format, ...)
{
    va_list args;
    va_start(args, format);
    ArgListEnd end(args);
    return FormatTextV(out, format, args);
}

int FormattedMessageBox(UINT type, UINT helpId, LPCSTR format, ...)
{
    CString text;
    {
        va_list args;
        va_start(args, format);
        ArgListEnd end(args);
        FormatTextV(text, format, args);
    }
    return AfxMessageBox(text, type, helpId);
}

void LoadStringQuietly(UINT id, CString& text)
{
    try {
        text.LoadString(id);
    } catch (const CException&) {
        text.Empty();
    }
}
