// tarvo_rp started as its main starts it while another copy of it or of the
// workstation runs: the second copy hands over to the running one (or, when
// that copy cannot be reached, says "Программа уже запущена !") and ends
// without its main window ever showing, not even for a moment.
#include "link/common/ConfigDef.h"
#include "platform/single_instance.h"
#include "platform/startup_abort.h"
#include "reports/Ral_Main.h"
#include "reports/main/tarvo_rp_start.h"
#include "support/second_copy.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

TEST(RpStart, ARefusedSecondCopyNeverShowsItsMainWindow)
{
    testsupport::TempDir dir;
    testsupport::ExpectRefusedSecondCopyUnseen<reports::TRal_mn>(dir.path(), [](reports::TRal_mn &w) {
        w.OnTerminate = [] {};
        return reports::StartReportModule(w, {});
    });
    xlink::ResetConfig();
    platform::clearStartupAbort();
}
