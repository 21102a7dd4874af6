#include "LineReader.h"

namespace {

// The whole of source as the last piece: 0 when there is none.
int TakeRest(CString& source, CString& piece)
{
    if (source.IsEmpty())
        return 0;
    piece = source;
    source.Empty();
    return 1;
}

} // namespace

int TakeLine(CString& text, CString& line)
{
    int result = 0;
    try {
        line.Empty();
        int lf = text.Find('\n');
        if (lf < 0) {
            result = TakeRest(text, line);
        } else {
            result = 1;
            int last = lf;
            while (last >= 0 && (text[last] == '\n' || text[last] == '\r'))
                --last;
            line = text.Left(last + 1);
            text = text.Mid(lf + 1);
        }
    } catch (const CException&) {
        // A failed copy leaves the flag as it stood.
    }
    return result;
}

int TakeField(CString& line, CString& field, char separator)
{
    int result = 0;
    try {
        field.Empty();
        int sep = line.Find(separator);
        if (sep < 0) {
            // The last field keeps its quotes.
            result = TakeRest(line, field);
        } else {
            result = 1;
            field = line.Left(sep);
            line = line.Mid(sep + 1);
            if (!field.IsEmpty() && field[0] == '"')
                field = field.Mid(1);
            if (!field.IsEmpty() && field[field.GetLength() - 1] == '"')
                field = field.Left(field.GetLength() - 1);
        }
    } catch (const CException&) {
    }
    return result;
}

int GetField(const CString& line, CString& field, char separator, int index)
{
    int result = 0;
    try {
        field.Empty();
        CString copy = line;
        result = 1;
        for (int i = 0; i <= index; ++i) {
            if (!TakeField(copy, field, separator)) {
                result = 0;
                break;
            }
        }
    } catch (const CException&) {
    }
    return result;
}
