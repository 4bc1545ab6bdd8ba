#pragma once
// A fixture for the CryptoPro object's tests: the demo PKI's containers and a
// private copy of its certificate stores, no unlocked key and no shared
// handle left from an earlier test.

#include "link/crypto/Psw_cryptopro.h"
#include "platform/crypto_provider.h"
#include "support/demo_pki.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace testsupport {

class CryptoProFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(pki.dir.isEmpty());
        stores = copyStores(pki, dir.path());
        platform::crypto::setRoots({pki.containers(), stores});
        reset();
    }
    void TearDown() override { reset(); }
    static void reset()
    {
        platform::crypto::forgetAllKeys();
        xlink::TCryptoPro::ReleaseSharedHandles();
    }

    const DemoPki &pki = demoPki();
    TempDir dir;
    QString stores;
    xlink::TCryptoPro cp;
};

} // namespace testsupport
