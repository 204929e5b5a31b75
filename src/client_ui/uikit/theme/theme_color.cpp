#include "client_ui/uikit/theme/theme_color.h"

#include <QEvent>
#include <QHash>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QVariant>
#include <QWidget>

#include <array>
#include <cstdint>

namespace ui_kit {
namespace {

constexpr char kSourceProperty[] = "_uiKitThemeStyleSheetSource";
constexpr char kResolvedProperty[] = "_uiKitThemeStyleSheetResolved";
constexpr char kTokenMarker[] = "@ThemeColor(";

// #AARRGGBB, indexed by ThemeColorToken.
constexpr std::array<uint32_t, client::theme::kCount> kColorTable = {
    0xE5000000u,  // 0 kTextPrimary
    0xFF3A7BFCu,  // 1 kTextBrand
    0xFFFFFFFFu,  // 2 kTextInversePrimary
    0xE5FFFFFFu,  // 3 kTextInverseSecondary
    0xFF040B18u,  // 4 kTextDeepPrimary
    0xE6000000u,  // 5 kTextBlackAlpha230
    0x99000000u,  // 6 kTextBlackAlpha153
    0x73000000u,  // 7 kTextBlackAlpha115
    0x66000000u,  // 8 kTextBlackAlpha102
    0x59000000u,  // 9 kTextBlackAlpha89
    0xB3FFFFFFu,  // 10 kTextWhiteAlpha179
    0xFF0B66DDu,  // 11 kTextBrandHover
    0xFF1740B0u,  // 12 kTextBrandPressed
    0xFF000000u,  // 13 kTextBlackAlpha255
    0xFA000000u,  // 14 kTextBlackAlpha250
    0xB4000000u,  // 15 kTextBlackAlpha180
    0x9A000000u,  // 16 kTextBlackAlpha154
    0xCC3A7BFCu,  // 17 kTextBrandAlpha204
    0xFF8A8D91u,  // 18 kTextGray141
    0xFF606266u,  // 19 kTextGray98
    0xFFD0D2D6u,  // 20 kTextGray208
    0xFFC94032u,  // 21 kTextRed201
    0xFFF04438u,  // 22 kTextRed240
    0xFFFA4B5Au,  // 23 kTextRed250
    0xFF222222u,  // 24 kTextGray34
    0xFF223753u,  // 25 kTextBlueGray83
    0xFFA0A2A7u,  // 26 kTextGray167
    0xFFE63E2Au,  // 27 kTextRed230
    0xB2FFFFFFu,  // 28 kTextWhiteAlpha178
    0xCCFFFFFFu,  // 29 kTextWhiteAlpha204
    0xF2FFFFFFu,  // 30 kTextWhiteAlpha242
    0x4D000000u,  // 31 kTextBlackAlpha77
    0xDAF58600u,  // 32 kTextPerformanceWarning
    0xDAF20000u,  // 33 kTextPerformanceDanger
    0xFFFFFFFFu,  // 34 kFillSolidWhite
    0xFF3A7BFCu,  // 35 kFillBrand
    0xFFDEEAFFu,  // 36 kFillBrandLight
    0xFFB5D3FFu,  // 37 kFillBrandLightHover
    0xFF8CB8FFu,  // 38 kFillBrandLightPressed
    0x00000000u,  // 39 kFillTransparent
    0x05000000u,  // 40 kFillBlackAlpha5
    0x07000000u,  // 41 kFillBlackAlpha7
    0x08000000u,  // 42 kFillBlackAlpha8
    0x0A000000u,  // 43 kFillBlackAlpha10
    0x0F000000u,  // 44 kFillBlackAlpha15
    0x19000000u,  // 45 kFillBlackAlpha25
    0x1A000000u,  // 46 kFillBlackAlpha26
    0x33000000u,  // 47 kFillBlackAlpha51
    0x40000000u,  // 48 kFillBlackAlpha64
    0x4E000000u,  // 49 kFillBlackAlpha78
    0x59000000u,  // 50 kFillBlackAlpha89
    0x73000000u,  // 51 kFillBlackAlpha115
    0xFFD7DCE0u,  // 52 kFillCoolGray
    0x80D7DCE0u,  // 53 kFillCoolGrayAlpha128
    0x99F9F9F9u,  // 54 kFillLightGrayAlpha153
    0x00FFFFFFu,  // 55 kFillWhiteAlpha0
    0x1AFFFFFFu,  // 56 kFillWhiteAlpha26
    0xF5FFFFFFu,  // 57 kFillWhiteAlpha245
    0x0D000000u,  // 58 kFillBlackAlpha13
    0x17000000u,  // 59 kFillBlackAlpha23
    0x21000000u,  // 60 kFillBlackAlpha33
    0x260B66DDu,  // 61 kFillBrandHoverAlpha38
    0x330B66DDu,  // 62 kFillBrandHoverAlpha51
    0xCCF9F9F9u,  // 63 kFillLightGrayAlpha204
    0xD9FCFCFCu,  // 64 kFillAlmostWhiteAlpha217
    0xFAFAFAFAu,  // 65 kFillAlmostWhiteAlpha250
    0xFFE4EDF9u,  // 66 kFillMessageRefreshHover
    0xFFCFE2F5u,  // 67 kFillMessageRefreshPressed
    0xFFFDFDFDu,  // 68 kFillAlmostWhite
    0xFFDEF0FFu,  // 69 kFillPaleBlue
    0x80BDE1FFu,  // 70 kFillPaleBlueAlpha128
    0x4D1ADB87u,  // 71 kFillGreenAlpha77
    0x34000000u,  // 72 kFillBlackAlpha52
    0xFFFFCAC5u,  // 73 kFillLightRed
    0xFFEEEEEEu,  // 74 kFillWebViewProgressTrack
    0xFF007BFFu,  // 75 kFillWebViewProgressValue
    0x99000000u,  // 76 kFillBlackAlpha153
    0xFFF1F3F6u,  // 77 kFillTooltipBackground
    0x33FFFFFFu,  // 78 kBorderInverseSubtle
    0x0F000000u,  // 79 kBorderBlackAlpha15
    0x29000000u,  // 80 kBorderBlackAlpha41
    0x1A000000u,  // 81 kBorderBlackAlpha26
    0x33000000u,  // 82 kBorderBlackAlpha51
    0x4C000000u,  // 83 kBorderBlackAlpha76
    0x72000000u,  // 84 kBorderBlackAlpha114
    0xB3FFFFFFu,  // 85 kBorderWhiteAlpha179
    0xCCF9F9F9u,  // 86 kBorderLightGrayAlpha204
    0x99F9F9F9u,  // 87 kBorderLightGrayAlpha153
    0x18000000u,  // 88 kBorderBlackAlpha24
    0x23000000u,  // 89 kBorderBlackAlpha35
    0x4D000000u,  // 90 kBorderBlackAlpha77
    0xFFCCCCCCu,  // 91 kBorderGray204
    0xFFBBBBBBu,  // 92 kBorderGray187
    0xFF2D69B8u,  // 93 kBorderBlueStrong
    0xFF225394u,  // 94 kBorderBluePressed
    0x00000000u,  // 95 kBorderTransparent
    0xFFE6BAB6u,  // 96 kBorderLightRed
    0xCC3A7BFCu,  // 97 kFillBrandAlpha204
    0x14FFFFFFu,  // 98 kBorderWhiteAlpha20
    0x04000000u,  // 99 kFillBlackAlpha4
    0x06000000u,  // 100 kFillBlackAlpha6
    0x73757575u,  // 101 kBorderGray117Alpha115
    0xFFF8FBFDu,  // 102 kFillWindowPanel
    0x99222222u,  // 103 kFillGray34Alpha153
    0xB3222222u,  // 104 kFillGray34Alpha179
    0x4D000000u,  // 105 kFillBlackAlpha77
    0xFFC94032u,  // 106 kBorderRed201
    0xFF000000u,  // 107 kFillBlackAlpha255
    0x01000000u,  // 108 kBorderBlackAlpha1
    0x05000000u,  // 109 kBorderBlackAlpha5
    0x08000000u,  // 110 kBorderBlackAlpha8
    0x10000000u,  // 111 kBorderBlackAlpha16
    0x14000000u,  // 112 kBorderBlackAlpha20
    0x17000000u,  // 113 kBorderBlackAlpha23
    0x19000000u,  // 114 kBorderBlackAlpha25
    0x1F000000u,  // 115 kBorderBlackAlpha31
    0x28000000u,  // 116 kBorderBlackAlpha40
    0x34000000u,  // 117 kBorderBlackAlpha52
    0x38000000u,  // 118 kBorderBlackAlpha56
    0x59000000u,  // 119 kBorderBlackAlpha89
    0x66000000u,  // 120 kBorderBlackAlpha102
    0x9C000000u,  // 121 kBorderBlackAlpha156
    0xCC000000u,  // 122 kBorderBlackAlpha204
    0xE6000000u,  // 123 kBorderBlackAlpha230
    0xFF000000u,  // 124 kBorderBlack
    0xFF0078D4u,  // 125 kBorderWinBlue
    0xFF015EB5u,  // 126 kBorderProgressBlueDark
    0xFF040B18u,  // 127 kBorderDeepPrimary
    0xFF0B66DDu,  // 128 kBorderBrandHover
    0xFF1740B0u,  // 129 kBorderBrandPressed
    0x4D1ADB87u,  // 130 kBorderGreenAlpha77
    0x99222222u,  // 131 kBorderGray34Alpha153
    0xFF246FFEu,  // 132 kBorderSelectedBlue
    0xFF275BD6u,  // 133 kBorderLinkHover
    0x1A2F2F30u,  // 134 kBorderDarkGray47Alpha26
    0xCC3A7BFCu,  // 135 kBorderBrandAlpha204
    0xE63A7BFCu,  // 136 kBorderBrandAlpha230
    0xFF3A7BFCu,  // 137 kBorderBrand
    0x33757575u,  // 138 kBorderGray117Alpha51
    0x66757575u,  // 139 kBorderGray117Alpha102
    0x80BDE1FFu,  // 140 kBorderPaleBlueAlpha128
    0x1AC1CEE8u,  // 141 kBorderLightBlueGrayAlpha26
    0xFFC9C9C9u,  // 142 kBorderGray201
    0xFFD0D2D6u,  // 143 kBorderGray208
    0xFFD7DCE0u,  // 144 kBorderCoolGray
    0xFFD8D9E2u,  // 145 kBorderGray216
    0xFFD9D9D9u,  // 146 kBorderGray217
    0x4DDADADAu,  // 147 kBorderGray218Alpha77
    0xFFDBE9F7u,  // 148 kBorderHeaderBlue
    0xFFDEF0FFu,  // 149 kBorderPaleBlue
    0xFFE0E4EAu,  // 150 kBorderGray224
    0xFFE9ECF1u,  // 151 kBorderGray233
    0xFFEDEEF0u,  // 152 kBorderGray237
    0xFFEFEFEFu,  // 153 kBorderGray239
    0xFFF0F5F8u,  // 154 kBorderGray240
    0xFFF3F3F5u,  // 155 kBorderGray243
    0xFFF5F5F5u,  // 156 kBorderGray245
    0xFFF8FBFDu,  // 157 kBorderWindowPanel
    0xFFF9F9F9u,  // 158 kBorderGray249
    0xFFF9FBFDu,  // 159 kBorderGray249Blue
    0xFAFAFAFAu,  // 160 kBorderAlmostWhiteAlpha250
    0x99FFFFFFu,  // 161 kBorderWhiteAlpha153
    0xFFFFFFFFu,  // 162 kBorderWhite
    0x38000000u,  // 163 kFillBlackAlpha56
    0x4C000000u,  // 164 kFillBlackAlpha76
    0x66000000u,  // 165 kFillBlackAlpha102
    0x9A000000u,  // 166 kFillBlackAlpha154
    0x9C000000u,  // 167 kFillBlackAlpha156
    0xE6000000u,  // 168 kFillBlackAlpha230
    0xFF005FB8u,  // 169 kFillProgressBlue
    0xFF040B18u,  // 170 kFillDeepPrimary
    0xFF0B66DDu,  // 171 kFillBrandHover
    0xFF191919u,  // 172 kFillDarkGray25
    0xFF223FAAu,  // 173 kFillLoginBrandPressed
    0xFF275BD6u,  // 174 kFillLinkHover
    0x1A2F2F30u,  // 175 kFillDarkGray47Alpha26
    0xFF3183FFu,  // 176 kFillAnimationBlue
    0xFF355ACFu,  // 177 kFillLoginBrandHover
    0xFF4B7AF4u,  // 178 kFillLoginBrand
    0xFF5D9EFFu,  // 179 kFillBrandGradientEnd
    0xFF606266u,  // 180 kFillGray98
    0xFF8A8D91u,  // 181 kFillGray141
    0xFFA7A7A9u,  // 182 kFillGray167Alt
    0xFFB6BCC2u,  // 183 kFillGray182
    0xFFCCF0E3u,  // 184 kFillPrivacySafe
    0xFFD9D9D9u,  // 185 kFillGray217
    0x4DDADADAu,  // 186 kFillGray218Alpha77
    0xFFDCDCDCu,  // 187 kFillGray220
    0x00DEF0FFu,  // 188 kFillPaleBlueAlpha0
    0xFFE0E4EAu,  // 189 kFillGray224
    0xFFE0E2E7u,  // 190 kFillGray224Alt
    0xFFE1E4E9u,  // 191 kFillGray225
    0xFFE3F2FFu,  // 192 kFillSafeLockGradientStart
    0xFFE9ECF1u,  // 193 kFillGray233
    0xFFF0F4F7u,  // 194 kFillCloudStatusBackground
    0xFFF0F5F8u,  // 195 kFillGray240
    0xFFF0F8FFu,  // 196 kFillSafeLockGradientEnd
    0xFFF1F2F4u,  // 197 kFillGray241Alt
    0xFFF1F4F9u,  // 198 kFillPanelBackground
    0xFFF5F5F5u,  // 199 kFillGray245
    0xFFF9F9F9u,  // 200 kFillGray249
    0xFFF9FBFDu,  // 201 kFillGray249Blue
    0xFFFBFCFFu,  // 202 kFillAnimationGray
    0xFAFCFCFCu,  // 203 kFillAlmostWhite252Alpha250
    0xFFFEF0E0u,  // 204 kFillPrivacyWarning
    0xFFFF0000u,  // 205 kFillRed
    0x80FFFFFFu,  // 206 kFillWhiteAlpha128
    0xB3FFFFFFu,  // 207 kFillWhiteAlpha179
    0xCCFFFFFFu,  // 208 kFillWhiteAlpha204
    0x08000000u,  // 209 kShadowBlackAlpha8
    0x0F000000u,  // 210 kShadowBlackAlpha15
    0x1A000000u,  // 211 kShadowBlackAlpha26
    0x26000000u,  // 212 kShadowBlackAlpha38
    0x4D000000u,  // 213 kShadowBlackAlpha77
    0xE6000000u,  // 214 kShadowBlackAlpha230
    0xFFF1F3F6u,  // 215 kShadowGray241
    0xFFF9F9F9u,  // 216 kShadowGray249
    0x00000000u,  // 217 kTextBlackAlpha0
    0x9B000000u,  // 218 kTextBlackAlpha155
    0x9C000000u,  // 219 kTextBlackAlpha156
    0xFFB0B3B8u,  // 220 kTextGray176
    0xFFB6BCC2u,  // 221 kTextGray182
    0xFFDEEAFFu,  // 222 kTextBrandLight
    0xFFE9ECF1u,  // 223 kTextGray233
    0xFFFF4444u,  // 224 kTextBadgeRed
    0xFFFFFFE1u,  // 225 kTextTooltipYellow
    0xE6FFFFFFu,  // 226 kTextWhiteAlpha230
    0x66FFFFFFu,  // 227 kTextWhiteAlpha102
    0xA63A7BFCu,  // 228 kFillBrandAlpha166
    0xB3AAAAAAu,  // 229 kFillGray170Alpha179
    0xE6DADADAu,  // 230 kFillGray218Alpha230
    0x33DADADAu,  // 231 kFillGray218Alpha51
    0x14000000u,  // 232 kFillBlackAlpha20
    0x33F9F9F9u,  // 233 kBorderGray249Alpha51
    0x4DF9F9F9u,  // 234 kBorderGray249Alpha77
    0xFF22282Cu,  // 235 kTextBlueGray34
    0xFFB0B5B8u,  // 236 kTextBlueGray176
    0xFFFDECEAu,  // 237 kFillPaleRed
    0xFFEAF1F5u,  // 238 kFillBlueGray234
    0xFFE4EDF2u,  // 239 kFillBlueGray228
    0xFFF8FAFBu,  // 240 kFillBlueGray248
    0xFFF2F5F7u,  // 241 kFillBlueGray242
    0xFFF9FAFBu,  // 242 kFillBlueGray249
    0xFFFCFCFCu,  // 243 kFillGray252
    0xFFD8DCDFu,  // 244 kBorderBlueGray216
    0xFFEFF0F1u,  // 245 kBorderBlueGray239
    0xFFF2F2F2u,  // 246 kBorderGray242
    0xFFE5E5E5u,  // 247 kBorderGray229
    0xFFF8FBFCu,  // 248 kFillBlueGray248Alt
    0xFFDFE1E3u,  // 249 kBorderBlueGray223
    0xFF90673Eu,  // 250 kTextBrown144
    0xFFFFFEFCu,  // 251 kFillWarmWhite
    0xFF333333u,  // 252 kFillGray51
    0xFF555555u,  // 253 kFillGray85
    0xCC333333u,  // 254 kFillGray51Alpha204
    0xCC555555u,  // 255 kFillGray85Alpha204
    0x66333333u,  // 256 kFillGray51Alpha102
    0x66555555u,  // 257 kFillGray85Alpha102
    0xFFFFF3D2u,  // 258 kTextPaleYellow
    0xCCFFF3D2u,  // 259 kTextPaleYellowAlpha204
    0x66FFF3D2u,  // 260 kTextPaleYellowAlpha102
    0x36DADADAu,  // 261 kFillGray218Alpha54
    0x14DADADAu,  // 262 kFillGray218Alpha20
    0xA1000000u,  // 263 kTextBlackAlpha161
    0x5C000000u,  // 264 kTextBlackAlpha92
};

const QRegularExpression& tokenPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(@ThemeColor\(\s*(?:client::theme::ThemeColorToken::)?(k[A-Za-z0-9_]+)\s*\))"));
    return pattern;
}

const QHash<QString, int>& tokenNames() {
    static const QHash<QString, int> names = [] {
        QHash<QString, int> result;
        const QMetaEnum meta = QMetaEnum::fromType<client::theme::ThemeColorToken>();
        for (int i = 0; i < meta.keyCount(); ++i) {
            if (meta.value(i) >= 0 && meta.value(i) < client::theme::kCount) {
                result.insert(QString::fromLatin1(meta.key(i)), meta.value(i));
            }
        }
        return result;
    }();
    return names;
}

}  // namespace

bool isThemeColorToken(int value) { return value >= 0 && value < client::theme::kCount; }

QColor themeColor(ThemeColorToken token) {
    if (!isThemeColorToken(token)) return QColor::fromRgba(0);
    return QColor::fromRgba(kColorTable[static_cast<size_t>(token)]);
}

QString cssRgba(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

QString themeColorCss(ThemeColorToken token) { return cssRgba(themeColor(token)); }

bool parseThemeColorToken(const QString& name, int* out) {
    if (out == nullptr) return false;
    const auto found = tokenNames().constFind(name.trimmed());
    if (found == tokenNames().constEnd()) return false;
    *out = found.value();
    return true;
}

QString resolveThemeColorTokens(const QString& text) {
    if (!text.contains(QLatin1String(kTokenMarker))) return text;
    QString result;
    result.reserve(text.size());
    int last = 0;
    auto matches = tokenPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result.append(text.midRef(last, match.capturedStart() - last));
        int value = 0;
        if (parseThemeColorToken(match.captured(1), &value)) {
            result.append(themeColorCss(static_cast<ThemeColorToken>(value)));
        } else {
            result.append(match.capturedRef(0));
        }
        last = match.capturedEnd();
    }
    result.append(text.midRef(last));
    return result;
}

void applyThemeStyleSheet(QWidget* widget) {
    if (widget == nullptr) return;
    const QString current = widget->styleSheet();
    QString source;
    if (current.contains(QLatin1String(kTokenMarker))) {
        source = current;
        widget->setProperty(kSourceProperty, source);
    } else {
        source = widget->property(kSourceProperty).toString();
        if (source.isEmpty()) return;
        if (current != widget->property(kResolvedProperty).toString()) {
            // The owner has since set a sheet of its own without tokens.
            widget->setProperty(kSourceProperty, QString());
            widget->setProperty(kResolvedProperty, QString());
            return;
        }
    }
    const QString resolved = resolveThemeColorTokens(source);
    widget->setProperty(kResolvedProperty, resolved);
    // The StyleChange this causes comes back here, finds the sheet equal to
    // the stored resolution and stops: resolution never loops.
    if (resolved != current) widget->setStyleSheet(resolved);
}

void onThemeStyleEvent(QObject* receiver, QEvent* event) {
    if (event == nullptr) return;
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::ChildAdded:
        case QEvent::Polish:
        case QEvent::StyleChange:
            break;
        default:
            return;
    }
    if (receiver != nullptr && receiver->isWidgetType()) applyThemeStyleSheet(static_cast<QWidget*>(receiver));
}

void setVisibleProperty(QObject* object, bool visible) {
    if (object != nullptr) object->setProperty("visibleProperty", visible);
}

bool visibleProperty(QObject* object, bool* isSet) {
    const QVariant value = object != nullptr ? object->property("visibleProperty") : QVariant();
    if (isSet != nullptr) *isSet = value.isValid();
    return value.toBool();
}

}  // namespace ui_kit
