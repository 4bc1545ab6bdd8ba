// What the update server sends besides its list: the detached signature of a
// file (".sig"), and the version and date texts of the list's entries. A
// hostile server's signature is refused with a reason (nothing here is trusted:
// no root is pinned and the store folder is empty), never a fault; a version
// that parses writes back as it read.
#include "fuzz_file.h"

#include "update/UpdateList.h"
#include "update/soft_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromLatin1(bytes.left(64));
    if (auto v = freshen::ParseVersion(text); v) {
        const QString back = freshen::VersionToStr(v.value());
        if (!back.isEmpty() && freshen::ParseVersion(back).value() != v.value())
            std::abort();
    }
    (void)freshen::ParseListDate(text);

    // The signature over a fixed file; the input as the signature.
    static const QByteArray file("program bytes");
    freshen::SignatureTrust trust;
    trust.storesRoot = fuzzfile::folder().path();
    if (freshen::CheckSoftwareSignature(file, bytes, trust, QDateTime::currentDateTimeUtc()))
        std::abort();
    return 0;
}
