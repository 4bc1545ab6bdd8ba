/*
 * Holds the single shared QuoteContext and reads its stream hook, giving null when that hook is
 * empty.
 */
#include "market/quotes/quote_context.h"

namespace market {

QuoteContext &Quotes()
{
    static QuoteContext context;
    return context;
}

workstation::TTradeStream *QuoteStream()
{
    const QuoteContext &c = Quotes();
    return c.Stream ? c.Stream() : nullptr;
}

} // namespace market
