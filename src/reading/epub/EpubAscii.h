#pragma once

// The ASCII tests the markup's readers share: a document's markup is read
// byte by byte before any parser sees it, in whatever case it was written.

namespace pw::epub {

inline char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// XML's white space.
inline bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace pw::epub
