#pragma once

// The statements of the two client registers, as the client sends them, and
// the result codes of their procedures. The simulated exchange registers the
// same texts, so the two sides cannot drift apart.

#include <QString>
#include <QStringList>

namespace clients {

// The 52 parameters of the add, in the order of the statement; the change
// takes the same names from `market` on.
inline const QStringList &AddParamNames()
{
    static const QStringList names = {
        "part_id", "user_id", "market", "firm_code", "cl_code", "cl_type",
        "cl_doc", "cl_doc_num", "cl_cit", "cl_country", "trustee", "eltr_type",
        "tr_type", "tr_cl", "tr_uk_pif", "tr_uk_pfr", "tr_ikpfr", "tr_cl_npf",
        "tr_clnpf_inn", "tr_clnpf_cod", "tr_shov", "cvalif", "invalid", "i_inv_pass",
        "bank", "bik", "broker", "b_cl_code", "b_cl_type", "b_cl_doc",
        "b_cl_doc_num", "b_cl_cit", "b_cl_country", "b_trustee", "b_eltr_type", "b_tr_type",
        "b_tr_cl", "b_tr_uk_pif", "b_tr_uk_pfr", "b_tr_ikpfr", "b_tr_shov", "b_tr_cl_npf",
        "b_tr_clnpf_inn", "b_tr_clnpf_cod", "b_cvalif", "b_invalid", "b_i_inv_pass", "b_bank",
        "comments", "resum_adddel", "dt_aggr_res", "aggr_res"};
    return names;
}

// ":a, :b, ..." of a list of names.
inline QString ParamList(const QStringList &names)
{
    QStringList out;
    for (const QString &n : names)
        out << QLatin1Char(':') + n;
    return out.join(QStringLiteral(", "));
}

namespace sql {

// The register by market.
inline const QString List2015 = QStringLiteral("execute procedure part_client_list2015(:part_id, :market)");
inline QString Add2015()
{
    return QStringLiteral("execute procedure part_client_add2015(") + ParamList(AddParamNames()) + QLatin1Char(')');
}
inline QString Upd2015()
{
    return QStringLiteral("execute procedure part_client_aupd2015( :num_cl_id, :part_id, 'j', :user_id, ") +
           ParamList(AddParamNames().mid(2)) + QLatin1Char(')');
}
inline const QString UpdResum2015 =
    QStringLiteral("execute procedure part_client_updresum2015(:part_id,:cl_id, :market, :resum)");
inline const QString Del2015 = QStringLiteral("execute procedure part_client_del2015(:part_id,:cl_id, :market)");
inline const QString DelAll2015 = QStringLiteral("execute procedure part_client_del_2_2015(:part_id, :market)");
inline const QString Basis = QStringLiteral("execute procedure part_client_basis(:part_id, :market, :tb_i, :tb_d)");

// The old register (the add is two lines).
inline const QString ListOld = QStringLiteral("execute procedure part_client_list(:part_id)");
inline const QStringList AddOld = {
    QStringLiteral("execute procedure part_client_add_2( "),
    QStringLiteral(":part_id, :code, :doc_type, :doc_ident, :comments, :country_code_i3, :trust_ident, :doc_mem)")};
inline const QString UpdOld = QStringLiteral("execute procedure part_client_upd( :part_id, :code, :comments)");
inline const QString DelOld = QStringLiteral("execute procedure part_client_del(:part_id,:code)");
inline const QString DelAllOld = QStringLiteral("execute procedure part_client_del_2(:part_id)");

// The country list of the main window.
inline const QString Countries = QStringLiteral("select country_name, i3 \nfrom country_codes\norder by country_name");

} // namespace sql

// Result codes of the add and change procedures.
namespace result {
inline constexpr int Ok = 0;
inline constexpr int TradeCodeExists = -1;
inline constexpr int IdentExists = -2;
inline constexpr int BadData = -3;
inline constexpr int BadPerson = -4;        // "Лицо" of the client
inline constexpr int DuplicateIndex = -239; // the identification hit another client's on change
inline constexpr int NotStored = -535;
} // namespace result

// Codes of the country list.
inline const QString kDefaultCountry = QStringLiteral("643");
inline const QString kNoCountry = QStringLiteral("000");

} // namespace clients
