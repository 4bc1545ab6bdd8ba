// The client card's rules and its two mappings, on the widget-free model.
#include "clients/PartClientsEdit2015.h"
#include "clients/client_boxes.h"
#include "clients/client_card_model.h"
#include "clients/client_query.h"
#include "clients/client_sql.h"
#include "link/sqlrelay/DODQuery.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace clients;

namespace {

// Country names and their codes are parallel lists in the same order, so choosing index 1 gives
// code "276".
CountryList countries()
{
    return {{QStringLiteral("Беларусь"), QStringLiteral("Германия"), QStringLiteral("Россия")}, {"112", "276", "643"}};
}

// With default index 2, a new card starts with country code "643". Calling both mode setters with
// false puts the card in add mode, the way the later tests expect it.
CardModel card()
{
    CardModel m;
    m.Countries = countries();
    m.DefaultCountryIndex = 2;
    m.SetViewMode(false);
    m.SetEditMode(false);
    return m;
}

// In AddParams these fields appear as part_id "1", user_id "101", firm_code "MC0001" and market
// "F".
const ClientSession kSession{1, 101, QStringLiteral("MC0001"), QStringLiteral("F")};

QString show(const ParamValue &v)
{
    return v ? QLatin1Char('"') + *v + QLatin1Char('"') : QStringLiteral("<none>");
}

} // namespace

TEST(CardModel, UntickingABoxEmptiesWhatItHolds)
{
    // box is the box to untick. texts are filled and must become empty, lists are chosen and must
    // lose their choice, boxes must become unticked and disabled, and keptText must survive the
    // untick.
    struct Case {
        const char *box;
        QStringList texts;    // filled, then expected empty
        QStringList lists;    // chosen, then expected without a choice
        QStringList boxes;    // ticked, then expected unticked
        QStringList keptText; // filled and kept
    };
    // Boxes nest. Unticking ElGB_trustee clears all of its inner inputs and unticks and disables
    // its inner boxes, while unticking ElGB_tr_type alone clears only trustee_cl and leaves
    // tr_ikpfr as it was.
    const Case cases[] = {
        {"ElGB_trustee",
         {"tr_ikpfr", "tr_clnpf_inn", "trustee_cl"},
         {"CBtr_clnpf_cod", "CBtrustee_type"},
         {"ElGB_tr_uk_pif", "ElGB_tr_uk_pfr", "ElGB_tr_cl_npf", "ElGB_tr_shov", "ElGB_tr_type"},
         {}},
        {"ElGB_tr_type", {"trustee_cl"}, {"CBtrustee_type"}, {}, {"tr_ikpfr"}},
        {"ElGB_tr_uk_pfr", {"tr_ikpfr"}, {}, {}, {"trustee_cl"}},
        {"ElGB_tr_cl_npf", {"tr_clnpf_inn"}, {"CBtr_clnpf_cod"}, {}, {}},
        {"ElGB_bank", {"bik"}, {}, {}, {"i_inv_pass"}},
        {"ElGB_invalid", {"i_inv_pass"}, {}, {}, {"bik"}},
        {"ElGB_broker",
         {"b_cl_code", "b_cl_doc_num", "b_cl_country", "b_tr_ikpfr", "b_tr_clnpf_inn", "b_tr_cl"},
         {"CBb_cl_type", "CBbr_cvalif", "CBb_cl_doc", "CBbr_bank", "CBb_cl_cit", "CBb_tr_type", "CBb_tr_clnpf_cod"},
         {"ElGB_broker_trustee_type", "ElGB_b_tr_type", "ElGB_b_tr_uk_pfr", "ElGB_b_tr_cl_npf", "ElGB_b_tr_uk_pif",
          "ElGB_b_tr_shov"},
         {"br_invalid_passport"}},
        {"ElGB_broker_trustee_type",
         {"b_tr_ikpfr", "b_tr_clnpf_inn", "b_tr_cl"},
         {"CBb_tr_type", "CBb_tr_clnpf_cod"},
         {"ElGB_b_tr_type", "ElGB_b_tr_uk_pfr", "ElGB_b_tr_cl_npf", "ElGB_b_tr_uk_pif", "ElGB_b_tr_shov"},
         {"b_cl_code"}},
        {"ElGB_br_invalid", {"br_invalid_passport"}, {}, {}, {"b_cl_code"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.box);
        CardModel m = card();
        // setBox ticks every box without running the click handlers, so no setup step clears
        // anything before the untick under test.
        for (const auto &in : CardModel::Inputs())
            if (in.kind == CardModel::Kind::Box)
                m.setBox(in.name, true);
        for (const QString &t : c.texts + c.keptText)
            m.setText(t, "X1");
        for (const QString &l : c.lists)
            m.setList(l, 0);
        // Passing false to BoxClicked is the untick.
        m.BoxClicked(c.box, false);
        for (const QString &t : c.texts)
            EXPECT_EQ(m.text(t), "") << t.toStdString();
        for (const QString &l : c.lists)
            EXPECT_EQ(m.list(l), -1) << l.toStdString();
        for (const QString &b : c.boxes) {
            EXPECT_FALSE(m.box(b)) << b.toStdString();
            // The inner boxes must also be disabled, not just unticked.
            EXPECT_FALSE(m.Enabled(b)) << b.toStdString();
        }
        for (const QString &t : c.keptText)
            EXPECT_EQ(m.text(t), "X1") << t.toStdString();
        // ElGB_br_invalid is not in the broker case's boxes list, because it keeps its tick when
        // ElGB_broker is unticked.
        if (QString(c.box) == "ElGB_broker") {
            EXPECT_TRUE(m.box("ElGB_br_invalid")); // keeps its tick and passport number
        }
    }
}

// Citizenship index 0 is code "R". Code "S" sets both country codes to "000" and removes the
// country choice, and going back to "R" restores default index 2 and "643".
TEST(CardModel, CitizenshipDrivesTheCountry)
{
    CardModel m = card();
    EXPECT_EQ(m.list("cl_citCB"), 0);
    EXPECT_EQ(m.list("CountriesCB"), 2);
    EXPECT_EQ(m.text("Country_i3"), "643");
    m.ListChanged("cl_citCB", 2); // S
    EXPECT_EQ(m.text("Country_i3"), "000");
    EXPECT_EQ(m.text("b_cl_country"), "000");
    EXPECT_EQ(m.list("CountriesCB"), -1);
    EXPECT_EQ(m.code("CBb_cl_cit"), "S");
    m.ListChanged("cl_citCB", 0); // R
    EXPECT_EQ(m.list("CountriesCB"), 2);
    EXPECT_EQ(m.text("Country_i3"), "643");
    EXPECT_EQ(m.text("b_cl_country"), "643");
    m.ListChanged("cl_citCB", 1); // N, then a country
    // With citizenship "N", the chosen country's code goes to both the client and the broker's
    // client.
    m.ListChanged("CountriesCB", 1);
    EXPECT_EQ(m.text("Country_i3"), "276");
    EXPECT_EQ(m.text("b_cl_country"), "276");
    // The document-type handler applies citizenship "N" again, and that drops the chosen country.
    m.ListChanged("CBcl_doc", 3); // the shared list handler applies the citizenship again
    EXPECT_EQ(m.list("CountriesCB"), -1);
    EXPECT_EQ(m.text("Country_i3"), "");
    // shown again for an add: back to R and 643
    m.FormShow();
    EXPECT_EQ(m.code("cl_citCB"), "R");
    EXPECT_EQ(m.text("Country_i3"), "643");
}

TEST(CardModel, ChecksOfTheTradeCodeBasisDateAndRequiredInputs)
{
    CardModel m = card();
    // A rejected trade code returns the message and leaves the input empty, while an accepted code
    // is stored.
    EXPECT_EQ(m.cl_codeChange("00000"), QStringLiteral("Клиент с таким кодом \"00000\" - не может быть зарегистрирован !!! "));
    EXPECT_EQ(m.text("cl_code"), "");
    EXPECT_EQ(m.cl_codeChange("00001"), "");
    EXPECT_EQ(m.text("cl_code"), "00001");
    const QDateTime now(QDate(2026, 5, 5), QTime(12, 0));
    // A basis date later than the registration date returns an error, yet BasisDate still takes
    // the rejected value, as the next check shows.
    EXPECT_EQ(m.ElDT_AggrChange(now.addDays(1), now),
              QStringLiteral("Дата Договора / Основания не может быть больше Даты Регистрации  !!!"));
    EXPECT_EQ(m.BasisDate, now);
    EXPECT_EQ(m.ElDT_AggrChange(now.addDays(-3), now), "");

    // Each case spoils one required input on an otherwise complete card; texts made only of spaces
    // count as empty.
    struct Case {
        const char *what;
        std::function<void(CardModel &)> spoil;
    };
    const Case cases[] = {
        {"complete", [](CardModel &) {}},
        {"no trade code", [](CardModel &c) { c.setText("cl_code", "   "); }},
        {"no document type", [](CardModel &c) { c.setList("CBcl_doc", -1); }},
        {"no document number", [](CardModel &c) { c.setText("cl_doc_num", " "); }},
        {"no client type", [](CardModel &c) { c.NaturalPerson = c.LegalPerson = false; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CardModel k = card();
        k.setText("cl_code", " 00101 ");
        k.setList("CBcl_doc", 0);
        k.setText("cl_doc_num", "4600 1");
        // One click ticks the natural-person type, which satisfies the client-type requirement.
        k.NaturalPersonCBClick();
        c.spoil(k);
        // A complete card returns a null string, and any missing input returns the single
        // highlighted-fields message.
        EXPECT_EQ(k.FormCloseOk(), QString(c.what) == "complete" ? QString() : QStringLiteral("Выделенные поля должны быть заполнены."));
        // change mode closes without checks
        k.FEditMode = true;
        EXPECT_EQ(k.FormCloseOk(), "");
    }
}

TEST(CardModel, ModesAndTheClientTypeBoxes)
{
    CardModel m = card();
    // Add mode shows the add caption, keeps the trade code editable and starts the qualification
    // list at code "0".
    EXPECT_EQ(m.OkCaption, QStringLiteral("Добавить"));
    EXPECT_TRUE(m.Enabled("cl_code"));
    EXPECT_EQ(m.code("CBcvalif"), "0");
    m.NaturalPersonCBClick();
    EXPECT_TRUE(m.NaturalPerson && !m.LegalPerson);
    // The two client-type boxes behave as a pair: after two clicks on the natural-person box, only
    // the legal-person box is ticked.
    m.NaturalPersonCBClick(); // clicking a ticked box unticks it and ticks the other
    EXPECT_TRUE(!m.NaturalPerson && m.LegalPerson);
    m.SetEditMode(true);
    EXPECT_EQ(m.OkCaption, QStringLiteral("Изменить"));
    EXPECT_FALSE(m.Enabled("cl_code"));
    // View mode hides OK and disables every input, while the client type is left as it was.
    m.SetViewMode(true);
    EXPECT_FALSE(m.OkVisible);
    for (const auto &in : CardModel::Inputs())
        EXPECT_FALSE(m.Enabled(in.name)) << in.name.toStdString();
    EXPECT_TRUE(m.LegalPerson); // never cleared
}

TEST(CardModel, CardToParameters)
{
    // set prepares the card, change chooses ChangeParams with id "42" over AddParams, and expect
    // lists only the parameters to check; all others go unchecked.
    struct Case {
        const char *what;
        std::function<void(CardModel &)> set;
        bool change;
        QList<QPair<const char *, ParamValue>> expect;
    };
    // none stands for a parameter with no value, which differs from an empty string.
    const auto none = ParamValue();
    // On an add, the unticked trustee's inner parameters are sent without values. On a change,
    // they are sent as "0" or "", and num_cl_id carries the "42".
    const Case cases[] = {
        {"citizenship S sends 000 whatever the country list shows",
         [](CardModel &m) {
             // setList does not run the citizenship handler, yet cl_country still comes out "000",
             // because the parameters derive it from the citizenship when they are built.
             m.setList("cl_citCB", 2);
             m.setList("CountriesCB", 1);
         },
         false,
         {{"cl_cit", "S"}, {"cl_country", "000"}}},
        {"citizenship N without a country sends 643",
         [](CardModel &m) {
             // Citizenship "N" with no country chosen falls back to "643".
             m.ListChanged("cl_citCB", 1);
         },
         false,
         {{"cl_cit", "N"}, {"cl_country", "643"}}},
        {"citizenship N with a country sends its code",
         [](CardModel &m) {
             m.ListChanged("cl_citCB", 1);
             m.ListChanged("CountriesCB", 1);
         },
         false,
         {{"cl_country", "276"}}},
        {"no citizenship sends no country", [](CardModel &m) { m.setList("cl_citCB", -1); }, false, {{"cl_cit", none}, {"cl_country", none}}},
        {"trust manager unticked on an add", [](CardModel &) {}, false, {{"trustee", "0"}, {"tr_cl_npf", none}, {"tr_clnpf_cod", none}, {"tr_clnpf_inn", none}, {"tr_type", none}, {"tr_cl", none}}},
        {"trust manager unticked on a change", [](CardModel &) {}, true, {{"trustee", "0"}, {"tr_cl_npf", "0"}, {"tr_clnpf_cod", none}, {"tr_clnpf_inn", ""}, {"tr_cl", ""}, {"b_tr_cl_npf", "0"}, {"num_cl_id", "42"}}},
        {"trust manager with its pension-fund box",
         [](CardModel &m) {
             // List indexes map to codes here: CBtr_clnpf_cod index 1 gives "R" and CBtrustee_type
             // index 4 gives "H".
             m.BoxClicked("ElGB_trustee", true);
             m.BoxClicked("ElGB_tr_cl_npf", true);
             m.setList("CBtr_clnpf_cod", 1);
             m.setText("tr_clnpf_inn", "7701");
             m.BoxClicked("ElGB_tr_type", true);
             m.setList("CBtrustee_type", 4);
             m.setText("trustee_cl", "TC1");
         },
         false,
         {{"trustee", "1"}, {"tr_cl_npf", "1"}, {"tr_clnpf_cod", "R"}, {"tr_clnpf_inn", "7701"}, {"eltr_type", "1"}, {"tr_type", "H"}, {"tr_cl", "TC1"}}},
        {"texts: an empty comment goes without a value, other empty texts as empty",
         [](CardModel &m) {
             // Texts are trimmed, and the basis date is sent as day.month.year without its time.
             m.setText("Ed_Aggr", "  Договор 5  ");
             m.BasisDate = QDateTime(QDate(2015, 3, 9), QTime(14, 30));
         },
         false,
         {{"comments", none}, {"bik", ""}, {"i_inv_pass", ""}, {"cl_doc_num", none}, {"aggr_res", "Договор 5"}, {"dt_aggr_res", "09.03.2015"}, {"cvalif", "0"}, {"part_id", "1"}, {"user_id", "101"}, {"market", "F"}, {"firm_code", "MC0001"}}},
        {"broker's incapacity passport on an add",
         [](CardModel &m) {
             m.BoxClicked("ElGB_broker", true);
             m.BoxClicked("ElGB_br_invalid", true);
             m.setText("br_invalid_passport", "AB1");
         },
         false,
         {{"b_i_inv_pass", "AB1"}, {"b_invalid", "1"}, {"broker", "1"}}},
        {"with \"Брокер\" unticked the citizenship rule's values and the kept incapacity box go",
         [](CardModel &m) {
             m.BoxClicked("ElGB_broker", true);
             m.setList("CBb_cl_type", 1);
             m.setList("CBbr_bank", 1);
             m.setText("b_cl_code", "B7");
             m.BoxClicked("ElGB_br_invalid", true);
             m.setText("br_invalid_passport", "AB1");
             // The broker's inputs are emptied, while ElGB_br_invalid keeps its tick and passport,
             // which then go out as b_invalid "1".
             m.BoxClicked("ElGB_broker", false); // empties its inputs, keeps the incapacity box
             m.ListChanged("CBcl_doc", 0);       // the citizenship rule fills the broker's citizenship and country
             m.BoxClicked("ElGB_trustee", true);
         },
         false,
         {{"broker", "0"}, {"b_cl_type", none}, {"b_bank", none}, {"b_cl_code", ""}, {"b_cl_cit", "R"}, {"b_cl_country", "643"}, {"b_invalid", "1"}, {"b_i_inv_pass", "AB1"}, {"trustee", "1"}, {"tr_cl_npf", "0"}, {"tr_clnpf_cod", none}, {"tr_clnpf_inn", none}, {"tr_type", none}}},
        {"citizenship S gives the unticked broker's client 000",
         [](CardModel &m) {
             // Choosing citizenship "S" without the handler, then running the document handler,
             // gives the unticked broker's client "S" and "000".
             m.setList("cl_citCB", 2);
             m.ListChanged("CBcl_doc", 0);
         },
         false,
         {{"broker", "0"}, {"b_cl_cit", "S"}, {"b_cl_country", "000"}, {"cl_country", "000"}}},
        {"a change takes the inputs inside boxes whatever the boxes",
         [](CardModel &m) {
             m.ListChanged("CBcl_doc", 0);
             // On a change, inputs inside unticked boxes are sent as they stand.
             m.setBox("ElGB_br_invalid", true); // kept while the broker is unticked
             m.setText("br_invalid_passport", "AB1");
             m.setList("CBtr_clnpf_cod", 1);
             m.setText("tr_clnpf_inn", "7701");
             m.setText("b_tr_cl", "BT1");
         },
         true,
         {{"broker", "0"}, {"trustee", "0"}, {"b_cl_cit", "R"}, {"b_cl_country", "643"}, {"b_invalid", "1"}, {"b_i_inv_pass", "AB1"}, {"tr_cl_npf", "0"}, {"tr_clnpf_cod", "R"}, {"tr_clnpf_inn", "7701"}, {"b_tr_cl", "BT1"}}},
        {"broker's passport goes on a change only with its box",
         [](CardModel &m) {
             m.BoxClicked("ElGB_broker", true);
             // On a change, the passport goes out only when ElGB_br_invalid is ticked, and here it
             // is not.
             m.setText("br_invalid_passport", "AB1");
         },
         true,
         {{"b_i_inv_pass", none}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CardModel m = card();
        c.set(m);
        const ParamValues p = c.change ? m.ChangeParams(kSession, "42") : m.AddParams(kSession);
        // Comparing through show makes a missing value and an empty one count as different.
        for (const auto &[name, v] : c.expect)
            EXPECT_EQ(show(p.value(name)).toStdString(), show(v).toStdString()) << name;
    }
}

TEST(CardModel, NothingIsCarriedBetweenTwoAdds)
{
    CardModel fresh = card();
    CardModel m = card();
    // Every box is ticked through its click handler so that its dependent inputs become enabled
    // before they are filled below.
    for (const auto &in : CardModel::Inputs()) {
        if (in.kind == CardModel::Kind::Box)
            m.BoxClicked(in.name, true);
    }
    for (const auto &in : CardModel::Inputs()) {
        if (in.kind == CardModel::Kind::Text)
            m.setText(in.name, "7");
        else if (in.kind == CardModel::Kind::List)
            m.setList(in.name, 1);
    }
    m.ListChanged("cl_citCB", 2);
    // Resetting the modes must clear everything, so the parameters must equal those of an
    // untouched card.
    m.SetViewMode(false);
    m.SetEditMode(false);
    EXPECT_EQ(m.AddParams(kSession), fresh.AddParams(kSession));
}

TEST(CardModel, RowToCard)
{
    // Columns that are not set stay null; Fill reads each of the listed columns by its index.
    ClientRow row(58);
    row[0] = 7;
    row[2] = QDateTime(QDate(2015, 2, 10), QTime(10, 15));
    row[8] = "00010";
    row[9] = "E";
    row[10] = "I";
    row[11] = "7701234567";
    row[12] = "N";
    // The country is given by name and matched against Countries, so "Германия" selects index 1
    // and code "276".
    row[54] = QStringLiteral("Германия");
    row[14] = "1";
    row[15] = "1";
    row[16] = "M";
    row[17] = "TC7";
    row[19] = "0";
    // Column 19 is "0", so this text must not reach tr_ikpfr even though the trustee box is
    // ticked.
    row[20] = "IP-must-not-show";
    row[21] = "1";
    row[22] = "7702";
    row[23] = "P";
    row[25] = "1";
    row[28] = "1";
    row[29] = "044525225";
    row[30] = "1";
    row[35] = "S";
    row[49] = "1";
    row[50] = "PASS";
    row[52] = QStringLiteral("Комментарий");
    row[53] = "MC0001-F-00010";
    CardModel m = card();
    // This earlier choice is overwritten by code "I" from column 10.
    m.setList("CBcl_doc", 4);
    m.setListCode("CBb_cl_doc", "F"); // column 33 null: left as it stands
    m.Fill(row);
    EXPECT_EQ(m.text("cl_code"), "00010");
    // The registration time is shown as day.month.year followed by hours, minutes and seconds.
    EXPECT_EQ(m.text("reg_date"), "10.02.2015 10:15:00");
    EXPECT_TRUE(m.LegalPerson && !m.NaturalPerson);
    EXPECT_EQ(m.code("CBcl_doc"), "I");
    EXPECT_EQ(m.code("cl_citCB"), "N");
    EXPECT_EQ(m.list("CountriesCB"), 1);
    EXPECT_EQ(m.text("Country_i3"), "276");
    EXPECT_TRUE(m.box("ElGB_trustee") && m.box("ElGB_tr_type") && m.box("ElGB_tr_cl_npf"));
    EXPECT_EQ(m.code("CBtrustee_type"), "M");
    EXPECT_EQ(m.text("trustee_cl"), "TC7");
    EXPECT_EQ(m.text("tr_ikpfr"), "");
    EXPECT_EQ(m.code("CBtr_clnpf_cod"), "P");
    EXPECT_EQ(m.text("tr_clnpf_inn"), "7702");
    EXPECT_EQ(m.code("CBcvalif"), "1");
    EXPECT_TRUE(m.box("ElGB_bank"));
    EXPECT_EQ(m.text("bik"), "044525225");
    EXPECT_TRUE(m.box("ElGB_broker") && m.box("ElGB_br_invalid"));
    EXPECT_EQ(m.code("CBb_cl_cit"), "S");
    EXPECT_EQ(m.code("CBb_cl_doc"), "F");
    EXPECT_EQ(m.text("br_invalid_passport"), "PASS");
    EXPECT_EQ(m.text("RegCodeEdit"), "MC0001-F-00010");
    // a country the list does not know leaves no choice
    row[54] = QStringLiteral("Атлантида");
    // A country name missing from the list leaves CountriesCB with no choice.
    m.Fill(row);
    EXPECT_EQ(m.list("CountriesCB"), -1);
}

// The add's 52 parameters travel in the order of the statement: a name that
// begins another (tr_cl, tr_cl_npf; cl_doc, cl_doc_num) never takes its place.
TEST(CardModel, AddWireTextPinned)
{
    CardModel m = card();
    m.setText("cl_code", "00101");
    m.NaturalPerson = true;
    m.setList("CBcl_doc", 0);
    m.setText("cl_doc_num", "4600 1");
    m.BoxClicked("ElGB_trustee", true);
    m.BoxClicked("ElGB_tr_type", true);
    m.setList("CBtrustee_type", 0);
    m.setText("trustee_cl", "TR");
    m.BoxClicked("ElGB_tr_cl_npf", true);
    m.setList("CBtr_clnpf_cod", 0);
    // The single basis, chosen at index 0, is sent as the 50th value, with the basis date after
    // it.
    m.Bases = {QStringLiteral("договор с клиентом")};
    m.setList("CB_ResAdd", 0);
    m.BasisDate = QDateTime(QDate(2015, 3, 9), QTime(0, 0));
    // "Брокер" ticked and unticked again: its inputs are emptied, its
    // incapacity box keeps its tick and passport
    m.BoxClicked("ElGB_broker", true);
    m.BoxClicked("ElGB_br_invalid", true);
    m.setText("br_invalid_passport", "BR9");
    m.BoxClicked("ElGB_broker", false);
    m.ListChanged("CBcl_doc", 0); // the citizenship rule: the broker's client "R", "643"
    xlink::TZAQQuery q;
    q.SetSQL(sql::Add2015());
    SetStatementParams(q, m.AddParams(kSession));
    // The expected text is the statement with 52 markers, followed by each value with a NUL
    // character in front of it.
    const QString wire = xlink::substituteParams(q.SQL().join("\r\n"), q.Params, false);
    QStringList marks;
    for (int i = 0; i < 52; ++i)
        marks << "?";
    QString expected = "execute procedure part_client_add2015(" + marks.join(", ") + ")";
    // with "Брокер" unticked the second-level client's citizenship and country
    // (the 32nd and 33rd values) are the citizenship rule's, and its
    // incapacity flag and passport (the 46th and 47th) are sent
    const QStringList values = {"1", "101", "F", "MC0001", "00101", "I", "P", "4600 1", "R", "643", "1", "1", "S",
                                "TR", "0", "0", "", "1", "", "F", "0", "0", "0", "", "0", "", "0", "", "", "",
                                "", "R", "643", "0", "0", "", "", "0", "0", "", "0", "", "", "", "", "1", "BR9", "",
                                "", QStringLiteral("договор с клиентом"), "09.03.2015", ""};
    ASSERT_EQ(values.size(), 52);
    for (const QString &v : values)
        expected += QChar(0) + v;
    // Splitting on NUL and joining with "|" keeps a failure message readable.
    EXPECT_EQ(wire.split(QChar(0)).join("|").toStdString(), expected.split(QChar(0)).join("|").toStdString());
    xlink::TZAQQuery u;
    u.SetSQL(sql::Upd2015());
    SetStatementParams(u, m.ChangeParams(kSession, "42"));
    // The change statement is checked only by its start and by a count of 53 markers.
    const QString change = xlink::substituteParams(sql::Upd2015(), u.Params, true);
    EXPECT_TRUE(change.startsWith("execute procedure part_client_aupd2015( ?, ?, 'j', ?, ?, ?, ?")) << change.toStdString();
    EXPECT_EQ(change.count('?'), 53);
}

TEST(CardWidget, BoxesAndTheTradeCodeOnTheWidgets)
{
    QStringList boxes;
    // The hook records each message box as "caption: text" and answers Ok, so no dialog blocks the
    // test.
    SetClientBoxHook([&boxes](const ClientBoxRequest &r) {
        boxes << r.caption + ": " + r.text;
        return platform::BoxButton::Ok;
    });
    TPartClientsEditForm2015 f;
    f.Model.Countries = countries();
    f.Model.DefaultCountryIndex = 2;
    f.Model.SetViewMode(false);
    f.Model.SetEditMode(false);
    f.Model.BasisDate = QDateTime::currentDateTime().addDays(-1);
    f.show();
    auto *trustee = f.findChild<QGroupBox *>("ElGB_trustee");
    auto *pfr = f.findChild<QGroupBox *>("ElGB_tr_uk_pfr");
    auto *ikpfr = f.findChild<QLineEdit *>("tr_ikpfr");
    trustee->setChecked(true);
    // setChecked does not emit clicked, so the signal is emitted by hand to run the card's
    // handler.
    emit trustee->clicked(true);
    pfr->setChecked(true);
    emit pfr->clicked(true);
    ASSERT_TRUE(ikpfr->isEnabled());
    // Typing into the edit updates the model text.
    QTest::keyClicks(ikpfr, "IP1");
    EXPECT_EQ(f.Model.text("tr_ikpfr"), "IP1");
    trustee->setChecked(false);
    // Unticking the outer box unticks the inner box and empties its edit on the widgets as well.
    emit trustee->clicked(false);
    EXPECT_FALSE(pfr->isChecked());
    EXPECT_EQ(ikpfr->text(), "");
    auto *code = f.findChild<QLineEdit *>("cl_code");
    // Typing the rejected code empties the edit and shows exactly one error box.
    QTest::keyClicks(code, "00000");
    EXPECT_EQ(code->text(), "");
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Error: Клиент с таким кодом \"00000\" - не может быть зарегистрирован !!! ")});
    // OK with the required inputs empty keeps the card open
    f.BitBtn1->click();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(boxes.last(), QStringLiteral("Error: Выделенные поля должны быть заполнены."));
    // The hook is removed so that later tests show real message boxes.
    SetClientBoxHook({});
}
