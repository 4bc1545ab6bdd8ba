#include "market/market_forms.h"

namespace market {

TMarketForms MarketForms;

} // namespace market
