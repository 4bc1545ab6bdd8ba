#pragma once

// "Фильтр клиентских позиций": the client futures positions' filter
// (condition 17, linked to 16).

#include "market/positions/NFilterFutOwnPos.h"

namespace market {

class TfrmFilterFutClientPos : public FutPosFilterDialog {
    Q_OBJECT
public:
    explicit TfrmFilterFutClientPos(QWidget *parent = nullptr);
};

} // namespace market
