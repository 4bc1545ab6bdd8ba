// The updater's HTTP client: many requests on one client leave nothing behind.
#include "platform/sanitizer_build.h"
#include "update/http_client.h"

#include <gtest/gtest.h>

#include <malloc.h>

using freshen::HttpClient;

// AddressSanitizer keeps the heap in an allocator of its own, which mallinfo2
// does not see: the growth below cannot be measured there.
constexpr bool kHeapMeasurable = !platform::kAddressSanitizer;

TEST(FreshenHttpClient, RequestsLeaveNoAllocationBehind)
{
    if (!kHeapMeasurable)
        GTEST_SKIP() << "mallinfo2 does not see AddressSanitizer's heap (leak detection covers this build)";
    HttpClient client;
    freshen::HttpSettings s;
    s.userName = "su_user";
    s.password = "secret";
    client.SetSettings(s);
    // a port where nobody listens: each request fails at once, after its
    // options (headers, cookies, credentials) have been set on the handle
    const QString url = QStringLiteral("http://127.0.0.1:1/softupdate/?ac=1");
    const QList<QByteArray> headers = {"Content-Range: bytes 10-20/*"};
    for (int i = 0; i < 20; ++i)
        ASSERT_FALSE(client.Get(url, 1024, headers).ok());
    const size_t before = mallinfo2().uordblks;
    constexpr int kRequests = 500;
    for (int i = 0; i < kRequests; ++i)
        ASSERT_FALSE(client.Get(url, 1024, headers).ok());
    const size_t after = mallinfo2().uordblks;
    // a list kept per request would grow the heap by at least 32 bytes each time
    EXPECT_LT(after > before ? after - before : 0, size_t(kRequests) * 16) << "grew by " << (after - before) << " bytes";
}
