#pragma once
// The JSON tokeniser's token kinds.

namespace pw {

enum class SdkJsonToken : int {
    Error = -1,
    Eof = 0,
    ArrayStart = 1,
    ArrayEnd = 2,
    ObjectStart = 3,
    ObjectEnd = 4,
    ValueSeparator = 5,
    KeySeparator = 6,
    Number = 7,
    String = 8,
    True = 9,
    False = 10,
    Null = 11,
};

} // namespace pw
