/*
 * Checks that WebServer::fileForTarget gives the canonical path of a file under the pki root for a
 * plain target, and an empty string for every other target: other prefixes, folders, doubled
 * slashes, dot segments (plain or percent-encoded), backslashes, links out of the root, missing
 * files and absolute URLs.
 */
#include "sim/WebServer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using sim::WebServer;

TEST(WebServerPaths, OnlyFilesInsideThePkiFolderAreServed)
{
    testsupport::TempDir dir;
    const QString root = dir.file("pki");
    QDir().mkpath(root + "/ts");
    dir.write("pki/ts/ts.ini", "x");
    dir.write("secret.txt", "x");
    // The link lies inside the root but leads to a file outside it, so only a check of the
    // resolved path can refuse it.
    QFile::link(dir.file("secret.txt"), root + "/ts/link.txt");
    // A served target yields this resolved path, not the text of the target.
    const QString canonical = QFileInfo(root + "/ts/ts.ini").canonicalFilePath();

    struct Case {
        const char *target;
        bool served;
    };
    const Case cases[] = {
        {"/pki/ts/ts.ini", true},
        {"/pki/ts/ts.ini?x=1", true},
        {"/ts/ts.ini", false},
        {"/pki/ts", false}, // a folder
        {"/pki/ts/", false},
        {"/pki//ts/ts.ini", false},
        {"/pki/ts/../ts/ts.ini", false},
        {"/pki/../secret.txt", false},
        {"/pki/./ts/ts.ini", false},
        {"/pki/ts/%2e%2e/ts.ini", false},
        {"/pki/ts\\ts.ini", false},
        {"/pki/ts/link.txt", false}, // a link that leads outside
        {"/pki/ts/missing.cer", false},
        {"http://host/pki/ts/ts.ini", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        const QString f = WebServer::fileForTarget(root, c.target);
        EXPECT_EQ(f, c.served ? canonical : QString());
    }
    // An empty root serves nothing.
    EXPECT_TRUE(WebServer::fileForTarget(QString(), "/pki/ts/ts.ini").isEmpty());
}
