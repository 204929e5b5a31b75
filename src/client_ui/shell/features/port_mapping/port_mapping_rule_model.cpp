#include "client_ui/shell/features/port_mapping/port_mapping_rule_model.h"

#include <algorithm>
#include <unordered_set>

#include "client_ui/application/ui_text/ui_text.h"

namespace client_ui::port_mapping {
namespace {

using Rule = ::port_mapping::PortMappingRuleInfo;

bool sameStatus(const Rule& a, const Rule& b) {
    if (!a.statusKnown && !b.statusKnown) return true;
    return a.statusKnown == b.statusKnown && a.status == b.status;
}

bool sameShown(const Rule& a, const Rule& b) {
    return a.name == b.name && a.localPort == b.localPort && a.targetHost == b.targetHost &&
           a.targetPort == b.targetPort && a.active == b.active && sameStatus(a, b) && a.errorCode == b.errorCode;
}

bool sameRows(const std::vector<Rule>& a, const std::vector<Rule>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Rule& x, const Rule& y) {
               return x.id == y.id && sameShown(x, y) && x.statusKnown == y.statusKnown;
           });
}

// The keyed comparison in setRules needs unique ids; a rule file may still
// name one id twice ("rule_1" and "rule_01"): the first rule keeps it.
std::vector<Rule> firstRuleOfEachId(const std::vector<Rule>& rows) {
    std::vector<Rule> unique;
    unique.reserve(rows.size());
    std::unordered_set<uint64_t> seen;
    for (const Rule& rule : rows) {
        if (seen.insert(rule.id).second) unique.push_back(rule);
    }
    return unique;
}

}  // namespace

PortMappingRuleModel::PortMappingRuleModel(QObject* parent) : QAbstractTableModel(parent) {}

int PortMappingRuleModel::rowCount(const QModelIndex&) const { return static_cast<int>(rows_.size()); }

int PortMappingRuleModel::columnCount(const QModelIndex&) const { return kColumnCount; }

QVariant PortMappingRuleModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount() || index.column() < 0) return {};
    const Rule& rule = rows_[static_cast<size_t>(index.row())];
    if (role == kRuleIdRole) return QVariant::fromValue<qulonglong>(rule.id);
    if (role == kActiveRole) return rule.active;
    if (role != Qt::DisplayRole && role != Qt::UserRole) return {};
    switch (index.column()) {
        case 0: return QString::fromStdString(rule.name);
        case 1: return rule.localPort;
        case 2: return QString::fromStdString(rule.targetHost);
        case 3: return rule.targetPort;
        case 4: return rule.statusKnown ? QVariant(rule.status) : QVariant();
        default: return {};
    }
}

QVariant PortMappingRuleModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case 0: return QString(ui_text::kName);
        case 1: return QString(ui_text::kLocalPort);
        case 2: return QString(ui_text::kTargetHost);
        case 3: return QString(ui_text::kTargetPort);
        case 4: return QString(ui_text::kStatus2);
        case 5: return QString(ui_text::kAction);
        default: return {};
    }
}

void PortMappingRuleModel::setRules(const std::vector<Rule>& given) {
    const std::vector<Rule> rows = firstRuleOfEachId(given);
    if (sameRows(rows, rows_)) return;
    auto inNew = [&rows](uint64_t id) {
        return std::any_of(rows.begin(), rows.end(), [id](const Rule& r) { return r.id == id; });
    };
    for (int i = rowCount() - 1; i >= 0; --i) {
        if (inNew(rows_[static_cast<size_t>(i)].id)) continue;
        beginRemoveRows({}, i, i);
        rows_.erase(rows_.begin() + i);
        endRemoveRows();
    }
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const Rule& wanted = rows[static_cast<size_t>(i)];
        const int j = rowOfRule(wanted.id);
        if (j < 0) {
            beginInsertRows({}, i, i);
            rows_.insert(rows_.begin() + i, wanted);
            endInsertRows();
            continue;
        }
        // Rows above i already hold the rules before it and ids are unique,
        // so a rule out of place lies below i and moves up.
        if (j != i) {
            beginMoveRows({}, j, j, {}, i);
            const Rule moved = rows_[static_cast<size_t>(j)];
            rows_.erase(rows_.begin() + j);
            rows_.insert(rows_.begin() + i, moved);
            endMoveRows();
        }
        Rule& current = rows_[static_cast<size_t>(i)];
        if (sameShown(current, wanted)) continue;
        current = wanted;
        Q_EMIT dataChanged(index(i, 0), index(i, kColumnCount - 1), {});
    }
}

int PortMappingRuleModel::rowOfRule(uint64_t ruleId) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].id == ruleId) return static_cast<int>(i);
    }
    return -1;
}

std::optional<Rule> PortMappingRuleModel::findRow(uint64_t ruleId) const {
    const int row = rowOfRule(ruleId);
    if (row < 0) return std::nullopt;
    return rows_[static_cast<size_t>(row)];
}

}  // namespace client_ui::port_mapping
