/*
 * The C library's text for an errno value, safe on any thread (strerror is
 * not: the edge-event and interrupt threads report errors too). Shared by
 * the backends. C++ only; not installed.
 */
#ifndef LCDKIT_ERROR_TEXT_H
#define LCDKIT_ERROR_TEXT_H

#include <cstring>
#include <string>

namespace lcdkit {
namespace error_text_detail {

// strerror_r returns the text (GNU) or 0 after filling the buffer (POSIX).
inline const char *text_of(const char *text, const char *) { return text; }
inline const char *text_of(int result, const char *buffer)
{
    return result == 0 ? buffer : "Unknown error";
}

}  // namespace error_text_detail

inline std::string error_text(int err)
{
    char buffer[128] = "";
    return error_text_detail::text_of(strerror_r(err, buffer, sizeof buffer), buffer);
}

}  // namespace lcdkit

#endif
