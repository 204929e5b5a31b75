#pragma once

// The table model of the port-mapping rule list over a copy of the rule
// rows. setRules compares by rule id (a repeated id keeps its first rule),
// so that rows are removed, inserted, moved and changed one at a time and
// the view keeps its hover and scroll state.
//
// Threading: GUI thread only.

// The client core's records come first: their headers carry a signal
// header that must be read before Qt defines its "emit" keyword.
#include "client_core/port_mapping/model/port_mapping_rules.h"

#include <QAbstractTableModel>
#include <optional>
#include <vector>


namespace client_ui::port_mapping {

class PortMappingRuleModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 6;
    static constexpr int kRuleIdRole = Qt::UserRole + 1;  // 257
    static constexpr int kActiveRole = Qt::UserRole + 2;  // 258

    explicit PortMappingRuleModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setRules(const std::vector<::port_mapping::PortMappingRuleInfo>& rows);
    int rowOfRule(uint64_t ruleId) const;
    std::optional<::port_mapping::PortMappingRuleInfo> findRow(uint64_t ruleId) const;

private:
    std::vector<::port_mapping::PortMappingRuleInfo> rows_;
};

}  // namespace client_ui::port_mapping
