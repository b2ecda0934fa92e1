// What a file's bytes are, how the module will read them, and the copy of
// them that the module is given when its own reading would lose something:
// a UTF-8 file that declares no encoding is given the declaration
// encoding="UTF-8", a UTF-16 file the name "UNICODE" under which the module
// writes UTF-16. Encodings that the module does not read are refused.
#pragma once

#include <cstdint>
#include <string>

namespace qexml3::tool {

// The ways in which the module reads and writes a file: UTF-8, UTF-16LE,
// the ANSI code page, and (by XML's encoding rules only) another encoding,
// which is printed through a UTF-16 copy.
enum class Encoding { utf8, utf16, ansi, other };

// An edit of the declaration in the module's copy of a file: `length`
// characters inserted (or, when negative, removed) at `column` of line 1.
// Used to give positions in the file itself.
struct DeclarationEdit {
    bool made = false;
    int32_t column = 0;
    int32_t length = 0;
    // The declaration as the module prints it after the edit, and as it
    // prints the file's own; `printedOriginal` empty when the file has none.
    std::u16string printedEdited;
    std::u16string printedOriginal;
    std::u16string note; // what the edit does, for standard error when the file is saved
};

struct Reading {
    Encoding encoding = Encoding::ansi; // how the module reads the given bytes and writes them again
    std::u16string described;           // for messages: "UTF-8", "UTF-16LE", "Windows-1252"
    std::u16string declared;            // the encoding name of the first node, as written
    // Characters that the file's encoding can hold when it is narrower than
    // the module's (an 8-bit file that declares ASCII or ISO-8859-1): the
    // highest, and whether U+0080 to U+009F are among them.
    char32_t highestWritable = 0x10FFFF;
    bool c1Writable = true;
    bool utf8WellFormed = true; // false for a file that declares UTF-8 but holds ill-formed bytes
    // For UTF-16: the position of "&amp;" before a name and ";", which the
    // module's UTF-16 reading turns into a reference; -1 when none.
    int64_t ampersandBeforeReference = -1;
    bool hasMarkup = false; // a "<" before the first zero byte (or unit), where the module looks for one
    // The byte offset of the first NUL character (a zero byte, or in UTF-16 a
    // zero unit), at which the module's reading ends; -1 when none.
    int64_t nulAt = -1;
    DeclarationEdit edit;
    std::string bytes; // what the module is given
};

struct ReadingChoices {
    bool ansi = false;       // keep the module's reading of a file that declares no encoding
    bool preferUtf8 = false; // read an undeclared ASCII file as UTF-8, for an edit that adds other characters
};

// Examines the bytes of `file`; throws Failure(load) for an empty file and
// for an encoding that the module does not read.
Reading Examine(const std::u16string &file, std::string bytes, const ReadingChoices &choices);

// The same for a file that the module reads by XML's encoding rules
// (QEXML3_XML_ENCODINGS): the module is given the file as it is, and checks
// its bytes itself; this only names the encoding for messages and for
// printing. Throws Failure(load) for an empty file.
Reading ExamineXml(const std::u16string &file, std::string bytes);

} // namespace qexml3::tool
