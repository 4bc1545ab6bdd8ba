#pragma once

#include <QString>

namespace testsupport {

// The demo PKI made by scripts/make_demo_pki.sh: made once and shared by every
// test program of a run (a lock file keeps parallel programs from racing).
// Read-only: a test that changes a store copies the stores first (copyStores).
struct DemoPki {
    QString dir;
    QString containers() const { return dir + "/containers"; }
    QString stores() const { return dir + "/stores"; }
    QString rootCer() const { return dir + "/root/root.cer"; }
    QString rootCrl() const { return dir + "/root/root.crl"; }
    // The certificate serial of a container ("trader1", "exchange", ...), lowercase hex.
    QString serial(const QString &container) const;
    // The container text "name (SN=`serial`)".
    QString containerText(const QString &container) const;
    // The demo PIN of a container.
    static QByteArray pin(const QString &container);
};

// The shared demo PKI; fails the calling test (and returns an empty dir) when it cannot be made.
// TARVO_DEMO_PKI, when set to a finished folder, is used as it is.
const DemoPki &demoPki();

// Copies the demo stores into <toDir>/stores and returns that folder.
QString copyStores(const DemoPki &pki, const QString &toDir);
// Copies the demo key containers into <toDir>/containers (a test that logs in
// changes no shared file then) and returns that folder.
QString copyContainers(const DemoPki &pki, const QString &toDir);

} // namespace testsupport
