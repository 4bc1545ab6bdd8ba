#pragma once

// A scratch folder beside a file that a writer makes whole before it puts it
// in place (the DBF and workbook outputs): ".<file name>.XXXXXX" in the
// target's folder, held locked (flock) by its writer for as long as it lives
// and removed with it. A writer that is killed leaves its folder behind, but
// its lock goes with the process: the next writer of the same target removes
// every such folder that no running writer holds.

#include "platform/result.h"

#include <QString>

namespace documents {

class TargetScratch {
public:
    explicit TargetScratch(const QString &target);
    ~TargetScratch(); // removes the folder, then gives up the lock
    TargetScratch(const TargetScratch &) = delete;
    TargetScratch &operator=(const TargetScratch &) = delete;

    // Removes the stale folders of the target, then makes and locks this one;
    // an error's text is the reason alone (the caller names the file).
    platform::Status Make();
    QString Path() const { return m_dir; }
    QString FilePath(const QString &name) const;

private:
    QString m_target;
    QString m_dir;
    int m_fd = -1;
};

// Removes the scratch folders of target that no running writer holds;
// returns how many went.
int RemoveStaleScratch(const QString &target);

} // namespace documents
