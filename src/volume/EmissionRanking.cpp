/*
 * Classifies emission volumes by what their names and correction words say about attenuation
 * correction, and orders them for display. The text is upper-cased, then searched for whole tokens
 * and for phrases, with negative evidence tested before positive. ranked() filters the list,
 * classifies each remaining volume once, may drop non-corrected ones, and sorts. The static
 * functions of Volume only forward here.
 */
#include "volume/EmissionRanking.h"

#include "volume/Volume.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Both sets are compared with upper-cased text, so a new entry must be in upper case to match.
const std::set<QString> negativeTokens{"NAC", "NOAC", "NONAC", "UNCORRECTED", "UNATTENUATED"};
const std::set<QString> positiveTokens{"AC", "CTAC", "ATTN", "ATTENUATIONCORRECTED"};

// Unicode properties make \b and \s know letters and spaces beyond ASCII, so
// "NON AC" separated by a no-break space still reads as a phrase.
const QRegularExpression &negativePhrase()
{
    static const QRegularExpression expression(
        QStringLiteral(R"(\b(?:NON|NO|NOT|WITHOUT|W/O)[\s_/-]*(?:CT[\s_-]*)?(?:AC\b|ATTEN(?:UATION)?\b))"),
        QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

const QRegularExpression &positivePhrase()
{
    // A phrase with a separator falls into two tokens, so the token sets cannot recognise it.
    static const QRegularExpression expression(QStringLiteral(R"(ATTENUATION[\s_-]*CORRECTED)"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

// Maximal runs of letters and numbers, by code point so that letters outside
// the basic plane stay whole.
std::set<QString> tokens(const QString &text)
{
    std::set<QString> result;
    QString current;
    for (const char32_t c : text.toUcs4()) {
        // Underscores and hyphens end a token, so "PET_NAC" gives "PET" and "NAC".
        if (QChar::isLetterOrNumber(c)) {
            current += QString::fromUcs4(&c, 1);
        } else if (!current.isEmpty()) {
            result.insert(current);
            current.clear();
        }
    }
    if (!current.isEmpty())
        result.insert(current);
    return result;
}

bool intersects(const std::set<QString> &a, const std::set<QString> &b)
{
    return std::any_of(a.begin(), a.end(), [&](const QString &t) { return b.contains(t); });
}

} // namespace

int EmissionRanking::attenuationCorrection(const QString &name, const std::set<QString> &corrections)
{
    QStringList parts{name};
    for (const QString &word : corrections)
        parts.append(word);
    // Joining with spaces keeps the end of one word from merging with the start of the next.
    const QString text = parts.join(u' ').toUpper();
    const std::set<QString> words = tokens(text);
    // This must come before the positive test: "NON-CTAC" contains the positive token "CTAC", but
    // the phrase makes it -1.
    if (intersects(words, negativeTokens) || negativePhrase().match(text).hasMatch())
        return -1;
    if (intersects(words, positiveTokens))
        return 1;
    for (const QString &word : corrections)
        if (word.toUpper() == u"ATTN")
            return 1;
    return positivePhrase().match(text).hasMatch() ? 1 : 0;
}

std::vector<std::shared_ptr<Volume>> EmissionRanking::ranked(const std::vector<std::shared_ptr<Volume>> &volumes,
                                                             bool preferCorrected)
{
    struct Entry {
        std::shared_ptr<Volume> volume;
        int state = 0;
        bool multiSlice = false;
    };
    std::vector<Entry> kept;
    for (const auto &volume : volumes)
        if (volume && volume->isEmission())
            kept.push_back({volume, attenuationCorrection(volume->name, volume->petCorrections),
                            volume->size[2] > 1});

    // Without the preference only the slice count decides, largest first; the correction state is
    // ignored.
    if (!preferCorrected) {
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Entry &a, const Entry &b) { return a.volume->size[2] > b.volume->size[2]; });
    } else {
        const auto hasCorrectedTwin = [&](const Entry &e) {
            // The twin must have several slices, so a single corrected slice cannot displace a
            // whole non-corrected stack.
            return std::any_of(kept.begin(), kept.end(), [&](const Entry &c) {
                return c.multiSlice && c.state == 1 && c.volume->study == e.volume->study
                    && c.volume->modality == e.volume->modality;
            });
        };
        // The lambda searches kept by reference, so survivors are gathered separately and kept is
        // replaced only after the loop.
        std::vector<Entry> remaining;
        for (const Entry &e : kept)
            if (e.state != -1 || !hasCorrectedTwin(e))
                remaining.push_back(e);
        kept = std::move(remaining);
        // Slice class comes first, then state, then slice count: a non-corrected stack of 90
        // slices precedes a corrected single slice.
        std::stable_sort(kept.begin(), kept.end(), [](const Entry &a, const Entry &b) {
            if (a.multiSlice != b.multiSlice)
                return a.multiSlice;
            if (a.state != b.state)
                return a.state > b.state;
            return a.volume->size[2] > b.volume->size[2];
        });
    }
    std::vector<std::shared_ptr<Volume>> result;
    result.reserve(kept.size());
    for (Entry &e : kept)
        result.push_back(std::move(e.volume));
    return result;
}

int Volume::attenuationCorrection(const Volume &volume)
{
    return EmissionRanking::attenuationCorrection(volume.name, volume.petCorrections);
}

std::vector<std::shared_ptr<Volume>> Volume::rankedEmissionVolumes(const std::vector<std::shared_ptr<Volume>> &volumes,
                                                                   bool preferCorrected)
{
    return EmissionRanking::ranked(volumes, preferCorrected);
}
