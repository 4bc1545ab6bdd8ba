// notary -chk over the files and signatures that the simulated exchange's
// update server publishes.
#include "update/e2e/freshen_fixture.h"
#include "update/http_client.h"
#include "update/notary/notary_fixture.h"

namespace {

// Before each test the fixture sets up the simulated exchange, then calls prepare, openForm and a
// click on CheckBtn, in that order. download looks a path up in the published list and fetches
// that file from the exchange's update service with the su_user login. The test writes the bytes
// to its temporary folder and runs notary -chk on each file and signature pair.
class NotaryE2E : public freshentest::FreshenE2E, public notarytest::NotaryRunner {
protected:
    void SetUp() override
    {
        FreshenE2E::SetUp();
        // When the base set-up fails fatally there is no exchange to prepare against, so the
        // remaining steps are skipped.
        if (HasFatalFailure())
            return;
        prepare();
        openForm();
        click("CheckBtn");
    }

    // The listed file as the update server serves it.
    QByteArray download(const QString &listedPath)
    {
        const freshen::TFileInfo *f = listed(listedPath);
        // An unlisted path fails the test but still returns an empty array, so the caller goes on.
        if (!f) {
            ADD_FAILURE() << "not listed: " << listedPath.toStdString();
            return QByteArray();
        }
        freshen::HttpClient http;
        freshen::HttpSettings s;
        s.userName = "su_user";
        s.password = "update";
        http.SetSettings(s);
        // The request names the file by its listed Id, not by its path.
        auto body = http.Get(QStringLiteral("http://127.0.0.2:%1/softupdate/?id=%2").arg(sim().port(sim::SimCore::Service::Update)).arg(f->Id),
                             16 << 20);
        EXPECT_TRUE(body.ok()) << (body.ok() ? std::string() : body.error().text.toStdString());
        return body.ok() ? body.value() : QByteArray();
    }
};

} // namespace

TEST_F(NotaryE2E, CheckAcceptsPublishedSignaturesAndRefusesAChangedFile)
{
    const QString bad = lineOf("Attention! The program {P} check sign (prog.bin.sig) - terminate with error. ERR");
    m_tmp.write("prog.bin", download("prog.bin"));
    m_tmp.write("prog.bin.sig", download("prog.bin.sig"));
    m_tmp.write("data.txt", download("lib/data.txt"));
    m_tmp.write("data.txt.sig", download("lib/data.txt.sig"));
    EXPECT_EQ(run({"-chk", "prog.bin", "prog.bin.sig"}, {"trader1"}).line,
              lineOf("The program {P} check sign (prog.bin.sig) - succesful! OK"));
    EXPECT_EQ(run({"-chk", "data.txt", "data.txt.sig"}, {"trader1"}).line,
              lineOf("The program {P} check sign (data.txt.sig) - succesful! OK"));
    // one file's signature does not cover another
    EXPECT_EQ(run({"-chk", "prog.bin", "data.txt.sig"}, {"trader1"}).line,
              lineOf("Attention! The program {P} check sign (data.txt.sig) - terminate with error. ERR"));
    // a changed byte
    QByteArray changed = download("prog.bin");
    // Flipping the low bit of byte 1000 changes one byte and keeps the size; this needs a download
    // longer than 1000 bytes.
    changed[1000] = char(changed[1000] ^ 1);
    m_tmp.write("prog.bin", changed);
    EXPECT_EQ(run({"-chk", "prog.bin", "prog.bin.sig"}, {"trader1"}).line, bad);
}
