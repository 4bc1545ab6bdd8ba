#pragma once

// What every log-on test against the simulated exchange sets up: the demo PKI
// in the exchange, the traders' containers copied into a folder of the test's
// own with empty certificate stores, the programs' settings file pointing at
// the exchange's gates, and the PKI settings with the demo root pinned. The
// program's own global state is cleared by clearProgramState().
#include "link/common/ConfigDef.h"
#include "link/crypto/Psw_cryptopro.h"
#include "link/pki/pki_trust.h"
#include "link/pki/pki_update.h"
#include "platform/crypto_provider.h"
#include "platform/startup_abort.h"
#include "support/client_ini.h"
#include "support/demo_pki.h"
#include "support/sim_fixture.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

namespace testsupport {

class LogOnFixture : public SimFixture {
protected:
    void adjust(sim::SimConfig &cfg) override { cfg.pkiDir = demoPki().dir; }
    void SetUp() override
    {
        ASSERT_FALSE(demoPki().dir.isEmpty());
        SimFixture::SetUp();
        clearProgramState();
        xlink::ResetConfig();
        platform::clearStartupAbort();
        QDir().mkpath(work.file("lock"));
        xlink::SetSingleInstanceFolder(work.file("lock"));
        xlink::TCryptoPro::ReleaseSharedHandles();
        // containers of the test's own (the log-in writes the PIN state), empty stores
        platform::crypto::setRoots({copyContainers(demoPki(), work.path()), work.file("stores")});
        clientIni = writeGateClientIni(work.path(), sim(), work.file("logs"));
        QFile root(demoPki().rootCer());
        ASSERT_TRUE(root.open(QIODevice::ReadOnly));
        pki.WebPort = sim().port(sim::SimCore::Service::Web);
        pki.RootPins = {xlink::Sha256Fingerprint(root.readAll())};
        pki.WorkFolder = work.file("docs");
    }
    // Call after the program's windows are gone.
    void TearDown() override
    {
        SimFixture::TearDown();
        xlink::TCryptoPro::ReleaseSharedHandles();
        platform::crypto::forgetAllKeys();
        platform::crypto::setRoots(platform::crypto::defaultRoots());
        clearProgramState();
        xlink::ResetConfig();
        platform::clearStartupAbort();
    }
    // The program's own process-wide tables (the workstation's global data,
    // the report module's session values).
    virtual void clearProgramState() {}

    TempDir work;
    QString clientIni; // the programs' settings file in work
    xlink::PkiSettings pki;
};

} // namespace testsupport
