#pragma once

// TCryptoPro: the user's GOST key, certificates and their stores, revocation
// lists, signed and encrypted messages and the packet encoding of the crypto gate.
// Operations report by their result and a Russian message; they never throw.
//
// The process-wide handles (ProviderHandle, SavedProviderHandle, DornStore,
// RootStore, ContainerCert) are shared by every instance and by the gate's
// threads; every operation that touches them holds HandlesLock().

#include "link/crypto/kwClasses.h"
#include "link/pki/pki_update.h"
#include "platform/crypto_provider.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

class QComboBox;

namespace xlink {

using TDateTime = double; // days since 30.12.1899, the fraction the time of day
using HCertStore = platform::crypto::CertStorePtr;
using HProvider = platform::crypto::ProviderPtr;
using PCertContext = platform::crypto::Certificate;
using PCrlContext = platform::crypto::Crl;

// Store names.
inline const QString kDornStoreName = QStringLiteral("СЭД ДОРН");
inline const QString kRootStoreName = QStringLiteral("ROOT");

class TCertData {
public:
    QString Serial;
    TDateTime ValidFrom = 0;
    TDateTime ValidTo = 0;
    QString Subject;
    QString IssuerCN;
    QString IssuerO;
    QString Thumbprint;
    QStringList KeyUsages;
    bool Valid = false;
};

class TCryptoPro : public QObject {
public:
    // Encode flags.
    static constexpr quint8 efSign = 0x01;
    static constexpr quint8 efEncrypt = 0x02;
    static constexpr quint8 efCompress = 0x04;
    static constexpr quint8 efArmour = 0x08;
    // Decode flags.
    static constexpr quint8 dfVerify = 0x01;
    static constexpr quint8 dfSigned = 0x02; // set with dfVerify by the gate; not tested
    static constexpr quint8 dfDecrypt = 0x04;
    static constexpr quint8 dfDecompress = 0x08;
    static constexpr quint8 dfUnarmour = 0x10;
    // SignResult.
    static constexpr quint8 srValid = 0;
    static constexpr quint8 srSizeFailed = 1;
    static constexpr quint8 srInvalid = 2;
    static constexpr quint8 srNone = 3;
    static constexpr int kArmourLine = 60;

    explicit TCryptoPro(QObject *owner = nullptr);
    ~TCryptoPro() override;

    // Life of the component.
    bool Active() const { return m_active; }
    void SetActive(bool value);
    void Open();
    void Close();
    TCompressor *Compressor() const { return m_compressor; }
    void SetCompressor(TCompressor *c) { m_compressor = c; }
    TDateTime LastCrlNextUpdate = 0;
    TDateTime LastCrlThisUpdate = 0;

    // Stores of this instance live under this root (empty: the process setting).
    // The simulated exchange gives its own; the programs never set it.
    QString StoresRoot;

    // Process-wide handles.
    static HProvider ProviderHandle;
    static HProvider SavedProviderHandle;
    static HCertStore DornStore;
    static HCertStore RootStore;
    static PCertContext ContainerCert;
    // Drops the shared handles above (at exit, before the crypto library goes).
    static void ReleaseSharedHandles();
    static std::recursive_mutex &HandlesLock();

    // Object and certificate data.
    static QString LastErrorText(const QString &prefix);
    bool FillContainerList(const QString &mode, QString &last, QComboBox *box, const QString &kind, QString &error);
    static QString ContainerNameOnly(const QString &text);
    bool InitContainerCertificate(const QString &text, const QString &containerText, const QString &storeName,
                                  HCertStore &store, PCertContext &cert, QString &msg);
    static bool BlobsEqual(const QByteArray &a, const QByteArray &b);
    static bool SameCertId(const PCertContext &a, const PCertContext &b);
    static TDateTime FileTimeToDateTime(const QDateTime &utc);
    static QString BlobToHex(const QByteArray &blob);
    static QString NameToStr(const QByteArray &nameDer);
    static int KeyUsageCount(const PCertContext &cert);
    // Writes the extension's usages into list from its start, at most list.size();
    // the second form returns them all.
    static void GetKeyUsages(const PCertContext &cert, QStringList &list);
    static QStringList GetKeyUsages(const PCertContext &cert);
    static QString ExtractOrganization(const QString &nameText);
    static QString ExtractCommonName(const QString &nameText);
    static QString ExtractSurname(const QString &nameText);
    static QString ExtractGivenName(const QString &nameText);
    static bool CertThumbprint(const PCertContext &cert, QString &text);
    static bool CrlKeyIdText(const PCrlContext &crl, QString &text);
    static bool CrlAuthorityKeyId(const PCrlContext &crl, QString &text);
    static bool ReadFileToString(const QString &fileName, QByteArray &text);
    // A new zero-terminated UTF-16 copy of text; byteCount = 2 * (length + 1).
    static std::unique_ptr<char16_t[]> StrToWide(const QString &text, int &byteCount);

    // Container text of a container of the current provider: "name (SN=`serial`)",
    // when its certificate is readable and valid now.
    bool ContainerTextOf(const QString &name, QString &msg);

    // Stores and look-ups.
    HCertStore OpenCertStore(const QString &name);
    bool FindCertBySerial(const QString &serial, const QString &storeName, HCertStore &store, PCertContext &cert,
                          QString &msg);
    PCertContext FindCertByContainerText(const QString &containerText, const QString &storeName, HCertStore &store,
                                         QString &msg);
    static void ReverseHexPairs(const QString &text, QString &result);
    // ext: the entry's reason-code extension (2.5.29.21), its value as encoded.
    static int CrlReasonText(const PCrlContext &crl, const platform::crypto::Extension &ext, QString &msg,
                             const QString &serial);

    // Signed and encrypted messages.
    void SignMessage(const QByteArray &data, QByteArray &out, HCertStore &store, const QString &storeName,
                     const QString &signerText);
    quint8 VerifyMessage(const QByteArray &data, QByteArray &out, HCertStore &store, const QString &storeName,
                         const QString &signerText);
    std::optional<QByteArray> EncryptMessage(const QByteArray &data, HCertStore &store, const QString &storeName,
                                             const QString &recipientText);
    void EncryptToBuffer(const QByteArray &data, QByteArray &out, HCertStore &store, const QString &storeName,
                         const QString &recipientText);
    // Out is left as it was when the certificate or the store is missing, emptied
    // when decryption fails. The result tells whether Out holds the content.
    bool DecryptMessage(const QByteArray &data, HCertStore &store, const QString &storeName, QByteArray &out,
                        const QString &recipientText);

    // Packet encoding. A null data pointer, len <= 0 or empty flags give no block.
    std::optional<QByteArray> EncodeBuffer(const char *data, qint32 len, quint8 flags, const QString &peerKey,
                                           const QString &ownKey, qint32 &outLen);
    std::optional<QByteArray> DecodeBuffer(const char *data, qint32 len, quint8 flags, qint32 &outLen,
                                           const QString &ownKey, const QString &peerKey, quint8 &signResult);
    static QByteArray ArmourBuffer(const QByteArray &data);
    // Removes the line breaks and decodes in place; false when the text is no armour.
    static bool UnarmourBuffer(QByteArray &data);
    bool CompressBuffer(const QByteArray &in, QByteArray &out);
    bool DecompressBuffer(const QByteArray &in, QByteArray &out);

    // ---- key identifiers and revocation-list matching --------------------------
    // Key identifiers are compared as hexadecimal with the blanks removed and
    // without regard to case, for equality; a blank identifier matches nothing.
    static bool KeyIdEquals(const QString &a, const QString &b);
    static bool SubjectKeyIdText(const PCertContext &cert, QString &text);
    static bool AuthorityKeyId(const PCertContext &cert, QString &text);
    static void BytesToText(const QByteArray &bytes, QString &text);
    static bool CheckRootKeyId(const PCertContext &cert, QString &msg, const QStringList &keyIds);
    static bool KeyIdsMatch(const PCertContext &a, const PCertContext &b);
    static bool CrlIssuedByCert(const PCertContext &cert, const PCrlContext &crl);
    static bool CrlMatchesCertIssuer(const PCertContext &cert, const PCrlContext &crl);
    static bool SameCrlIssuer(const PCrlContext &a, const PCrlContext &b);
    static bool CrlIssuerIsSubject(const PCrlContext &crl, const PCertContext &cert);
    static bool CrlIssuerIsCertIssuer(const PCrlContext &crl, const PCertContext &cert);
    bool CrlIssuerMatchesRoot(const PCrlContext &crl, HCertStore &rootStore, const QString &containerName,
                              QString &msg);
    bool FindUserCrl(const QStringList &rootKeyIds, const QStringList &crlKeyIds, TDateTime time,
                     const PCertContext &userCert, PCrlContext &crl, QString &msg);
    static bool CheckSerialInCrl(const PCrlContext &crl, const QString &serial, TDateTime time, QString &msg);
    // The refusal of a user certificate that no revocation list covers: the
    // certificate's name and serial, then what the search for its list said.
    static QString NoCrlMessage(const PCertContext &userCert, const QString &serial, const QString &searchMessage);
    bool StoreSerials(const QString &storeName, HCertStore &store, QStringList &list);
    bool DeleteCrl(const PCrlContext &crl, const QString &storeName, HCertStore &store, QString &msg);

    // ---- user certificate and revocation checks --------------------------------
    static TDateTime CrlThisUpdate(const PCrlContext &crl);
    static TDateTime CrlNextUpdate(const PCrlContext &crl);
    bool CheckUserCertificate(const QString &containerText, const QString &storeName, HCertStore &store,
                              HCertStore &crlStore, PCertContext &cert, TDateTime time, QString &msg,
                              TCertData &certData, const QStringList &rootKeyIds, const QStringList &crlKeyIds);
    bool CheckRevocation(const QString &containerText, const QString &mode, const QString &serial,
                         const QString &storeName, HCertStore &store, HCertStore &crlStore, PCertContext &cert,
                         TDateTime time, QString &msg, const QStringList &rootKeyIds, const QStringList &crlKeyIds);
    bool CheckCrlList(const QString &mode, const PCrlContext &crl, QString &msg, const QStringList &crlKeyIds,
                      TDateTime time, const QString &serial);

    // ---- installing PKI files ---------------------------------------------------
    bool InstallRootCertificate(const QString &kind, const QString &fileName, HCertStore &store, QString &msg,
                                QStringList &rootKeyIds, QString &serial, int index);
    bool InstallCrlFile(const QString &storeName, const QString &fileName, HCertStore &store, QString &msg,
                        PCrlContext &crl, int &status);
    bool CrlInstalled(const QString &storeName, HCertStore &store, QString &msg, const PCrlContext &crl);
    bool AddCrlToStore(const QString &fileName, const QString &storeName, QString &msg, PCrlContext &addedCrl,
                       const PCrlContext &crl, HCertStore &store);
    bool CheckCrlAgainstRoots(const QString &mode, const QString &kind, const QString &serial, const PCrlContext &crl,
                              const QStringList &rootKeyIds, HCertStore &store, TDateTime time, QString &msg,
                              const QString &containerText);
    bool VerifyCertificateChain(const QString &kind, const QString &containerText, QString &msg,
                                const PCrlContext &crl, const QStringList &rootKeyIds, HCertStore &store,
                                const QString &serial);
    bool MatchCrlWithRoot(const QString &storeName, QString &msg, const PCrlContext &crl,
                          const QStringList &rootKeyIds, HCertStore &store);
    bool InstallDirectoryCertificates(const QString &fileName, HCertStore &store, QString &msg);
    bool AddDirectoryCertificate(HCertStore &store, const PCertContext &cert, QString &msg, bool &added);

    // ---- key containers, PIN and the certificate check before log-on ----------
    static QString SerialFromContainerText(const QString &text);
    bool AcquireProvider(const QString &containerText, HProvider &prov, QString &msg);
    bool FindContainer(HProvider &prov, const QString &containerText);
    // The PIN is used to open the key and is kept nowhere else.
    bool SetContainerPin(HProvider &prov, const QString &containerText, const QString &pin, QString &msg);
    bool ClearContainerPin(const QString &containerText, const QString &serial, QString &msg);
    bool InstallContainerCert(const QString &containerText, const QString &storeName, HCertStore &store,
                              HCertStore &rootStore, QString &msg);
    bool GetCertData(const QString &containerText, const PCertContext &cert, TCertData &certData, QString &msg);
    bool TestSignature(const HProvider &prov, const QString &containerText, const QString &text, QString &msg);
    static bool CheckCertOIDs(const QStringList &certOids, const QStringList &necessary, const QStringList &oneOf,
                              bool checkOneOf, QString &msg);
    bool CheckContainerCertificate(const QString &storeName, const TCertPathStoreSPREDO &config,
                                   PCertContext &containerCert, HCertStore &dornStore, HCertStore &rootStore,
                                   const QString &containerText, QString &subject, QString &serial, QString &msg);
    bool CheckContainerPin(const QString &pin, const QString &containerText, const QString &storeName,
                           const TCertPathStoreSPREDO &config, HProvider &prov, PCertContext &containerCert,
                           HCertStore &dornStore, HCertStore &rootStore, const QString &testText, QString &msg);
    // The container's certificate into a store (and, with import and bind, onto the carrier).
    bool InstallContainerCertificate(bool import, bool bind, QString &msg, HCertStore &rootStore, HCertStore &store,
                                     PCertContext &cert, const QString &storeName, const QString &containerText);
    bool ImportCertificate(const QString &storeName, HCertStore &store, QString &msg, const HProvider &key,
                           const PCertContext &cert, bool toCarrier, HCertStore &rootStore);

    // ---- detached signature check and certificates by subject ----------------
    static constexpr int kSubjectSerialSlots = 100;
    // serials holds kSubjectSerialSlots entries afterwards when something matched;
    // it is left as it was when nothing did.
    bool FindSerialsBySubject(const QString &containerText, const QString &subjectText, HCertStore store,
                              QString &msg, QStringList &serials);
    bool VerifyDetachedSignature(const QString &userText, const QString &containerText, const QString &dataFile,
                                 const QString &signatureFile, const QString &serial, TDateTime checkTime,
                                 TCertData &certData, QString &msg, QString &msg2);

    // ---- PKI update from the web endpoint (see link/pki/pki_update.h) --------------
    bool InstallCrlArchive(const QString &containerName, const QString &mode, const QString &part,
                           const QString &storeName, const QString &crlFile, HCertStore &rootStore, QString &msg2,
                           QString &text, const QStringList &rootKeyIds, QString &msg, QString &keyId, int &status);
    bool UpdatePki(const QString &mode, const QString &part, const QString &configPath, const QString &programFile,
                   const QString &host, const PkiSettings &settings, TCertPathStoreSPREDO &config,
                   QStringList *listBox, QString &msg);

private:
    HCertStore codecStore();
    // FindCertBySerial; a null msg skips the describing message.
    bool findCertBySerial(const QString &serial, const QString &storeName, HCertStore &store, PCertContext &cert,
                          QString *msg);
    bool m_active = false;
    TCompressor *m_compressor = nullptr;
    HCertStore m_codecStore;
};

} // namespace xlink
