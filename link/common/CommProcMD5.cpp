#include "link/common/CommProcMD5.h"

#include "link/common/MD5.h"
#include "platform/codepage.h"

namespace xlink {

QByteArray PasswordDigestSalt()
{
    return QByteArray("\xC8\xC5\x05\xE0\xCD\xCB\xD3\xC6", 8);
}

QString MakePasswordDigest(const QByteArray &Password, const QByteArray &UserName)
{
    return MakeCode12(TrimBytes(Password), TrimBytes(UserName), PasswordDigestSalt());
}

QString MakePasswordDigest(const QString &Password, const QString &UserName)
{
    return MakePasswordDigest(platform::toCp1251(Password), platform::toCp1251(UserName));
}

bool DigestTextAcceptable(const QString &text)
{
    return platform::canEncode(text, platform::CodePage::Cp1251);
}

} // namespace xlink
