#pragma once

#include <QString>

// Unpacking of revocation-list archives over libzip.
namespace xlink {

// Largest entry that is unpacked.
constexpr qint64 kMaxUnzippedSize = 64LL * 1024 * 1024;

// True when name is a plain file name: no folder part, no "." or "..", no drive.
bool IsPlainFileName(const QString &name);

// Unpacks the one entry that the archive is expected to carry (its own name
// without ".zip") into folder, replacing a file of that name. No path from the
// archive is followed: an archive holding an entry that climbs out ("../x"), an
// absolute path or a drive is refused as a whole, as is one whose expected entry
// is missing, doubled or larger than kMaxUnzippedSize. why, when given, receives
// the reason of a failure.
bool UnzipToFolder(const QString &archive, const QString &folder, QString *why = nullptr);

// The same for a named entry.
bool UnzipEntryToFolder(const QString &archive, const QString &entry, const QString &folder, QString *why = nullptr);

} // namespace xlink
