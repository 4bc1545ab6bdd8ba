#pragma once

// File and folder helpers without state; safe from any thread. Paths use '/'.

#include <QString>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace xlink {

// Attribute bits of a found entry.
enum : std::uint32_t {
    faReadOnly = 0x01,
    faHidden = 0x02,
    faDirectory = 0x10,
    faArchive = 0x20,
};

// What a file search reports of one entry.
struct TSearchRec {
    std::uint32_t Attr = 0;
    double CreationTime = 0; // days since 30.12.1899, local time
    double LastAccessTime = 0;
    double LastWriteTime = 0;
    std::int64_t Size = 0;
    QString Name;      // the name without its folder
    QString ShortName; // always empty
};

// Searches the entries that match Mask ("<folder>/<pattern>", or a pattern in
// the current folder). The pattern takes '*' and '?' and matches without
// regard to case, as on the system the programs came from; "*.*" matches
// every name. Files and folders are found, "." and ".." are not. Appends each
// to List when given; true when at least one was found; false for an empty
// Mask or a missing folder.
bool FindFiles(std::vector<TSearchRec> *List, const QString &Mask);

// Dir with '/' appended when it does not end with one; empty stays empty.
QString AddBackslash(const QString &Dir);

bool DirExists(const QString &Dir);

// Raised by ForceDirs for an empty path.
class EInOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Creates every missing level of the folder path, outermost first, and
// returns whether all exist afterwards. A trailing '/' is ignored; "/" or an
// existing folder gives true at once; an empty path raises EInOutError
// ("Unable to create directory").
bool ForceDirs(const QString &Dir);

} // namespace xlink
