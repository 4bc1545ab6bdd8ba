#pragma once

// The benchmarks' own demo PKI, made by scripts/make_demo_pki.sh.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace benchsupport {

// Makes the demo PKI into `dir` with the script of the source folder:
// TARVO_SOURCE_DIR, else the nearest folder upwards from the current one that
// holds the script. Ends the program when the PKI cannot be made.
inline void makeDemoPki(const QString &dir)
{
    QString src = qEnvironmentVariable("TARVO_SOURCE_DIR");
    QDir d(QDir::currentPath());
    while (src.isEmpty()) {
        if (QFileInfo::exists(d.filePath("scripts/make_demo_pki.sh")))
            src = d.path();
        else if (!d.cdUp())
            break;
    }
    if (QProcess::execute("bash", {src + "/scripts/make_demo_pki.sh", dir}) != 0) {
        std::fprintf(stderr, "cannot make the demo PKI (run from the source or build folder)\n");
        std::exit(1);
    }
}

} // namespace benchsupport
