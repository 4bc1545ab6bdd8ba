#pragma once

// The position and collateral windows as the main window reaches them: their
// factories and start steps in the window registry, the filter item of the
// securities collateral window, and the refresh operations the dispatcher
// runs on the positions reply.

#include <cstdint>

namespace workstation {
class TRal_mn;
class WindowRegistry;
class TStreamDispatcher;
enum class TMarketWindow;
} // namespace workstation

namespace market {

// Gives the registry the three windows. dispatch (may be null) takes the
// marks for a full read at the next positions reply; role48 is the main
// window's flag read when the securities window is made.
void InstallPositionWindows(workstation::WindowRegistry &registry, workstation::TStreamDispatcher *dispatch,
                            const bool *role48);
// The same for the main window, with its filter item "&Обеспечение по бумагам".
void InstallPositionWindows(workstation::TRal_mn &main);

// The dispatcher's operations on these windows; false when the window is not
// one of them (or not open, for IsOpen).
bool PositionWindowRefreshData(workstation::TMarketWindow window);
bool PositionWindowIsOpen(workstation::TMarketWindow window);
bool PositionWindowRefreshIssue(workstation::TMarketWindow window, std::int32_t issueId);

// Whether a futures position window is open (they keep the positions data).
bool FuturesPositionWindowOpen();

} // namespace market
