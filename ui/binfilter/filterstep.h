#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

enum class BinFilterOp : int { Intersect = 0, Subtract = 1, Add = 2 };

// One applied operation of the bin filter chain. The ids are taken when the
// step is made, so later changes to the loaded bins leave the step as it is.
struct FilterStep
{
    BinFilterOp op = BinFilterOp::Intersect;
    QStringList binNames;
    QSet<QString> mobIds;
};

// "Intersect", "Subtract", "Add" (translated); empty for any other value.
QString binFilterOpName(BinFilterOp op);
