/*
 * Derives the factor and unit that turn stored sample values into body-weight SUV. The constructor
 * chooses by the Units text: GML is SUV already and only needs a unit name, while BQML goes
 * through bodyWeightFactor(), which combines patient weight, administered dose and the result of
 * decayFactor(). Each helper returns nothing when a fact is missing or implausible, and the
 * constructor then keeps factor 1 with the data set's own unit.
 */
#include "volume/Calibration.h"

#include "dicom/Tags.h"
#include "volume/TracerAdministration.h"

#include <cmath>

namespace {

// The fraction of the administered activity left at the decay-correction
// reference; nothing when the facts for it are missing or inconsistent.
std::optional<float> decayFactor(const Dataset &dataset, const Dataset &item,
                                 std::optional<Instant> acquisition)
{
    const QString correction = dataset.string(tags::decayCorrection);
    // The reference is the administration itself, so nothing has decayed and no times are needed.
    if (correction == u"ADMIN")
        return 1.0f;
    if (correction != u"START")
        return std::nullopt;
    const auto halfLife = item.floatValue(tags::radionuclideHalfLife);
    if (!halfLife || !std::isfinite(*halfLife) || *halfLife <= 0 || !acquisition)
        return std::nullopt;
    const auto injection = injectionInstant(item, *acquisition, dataset.string(tags::timezoneOffset));
    if (!injection)
        return std::nullopt;
    const double uptake = secondsBetween(*injection, *acquisition);
    if (uptake < 0)
        return std::nullopt;
    // With a half-life of 7200 s and an uptake of 3600 s this is 2^-0.5, about 0.71.
    return std::exp2(-float(uptake) / *halfLife);
}

// Body-weight SUV factor of a BQML data set, or nothing.
std::optional<float> bodyWeightFactor(const Dataset &dataset, std::optional<Instant> acquisition)
{
    const auto weight = dataset.floatValue(tags::patientWeight);
    if (!weight || !std::isfinite(*weight) || *weight <= 0)
        return std::nullopt;
    const auto found = dataset.items.find(tags::radiopharmaceuticalInformation);
    // With several items it would be unclear which dose and half-life apply.
    if (found == dataset.items.end() || found->second.size() != 1)
        return std::nullopt;
    const Dataset &item = found->second.front();
    const auto dose = administeredDoseMBq(dataset, item);
    if (!dose)
        return std::nullopt;
    const auto decay = decayFactor(dataset, item, acquisition);
    if (!decay)
        return std::nullopt;
    const float becquerel = float(*dose * 1e6);
    // Kilograms become grams: 70 kg, 350 MBq and a decay of 0.5 give 70000 / 1.75e8 = 0.0004, so
    // 5000 Bq/ml reads as SUV 2.
    const float factor = *weight * 1000.0f / (becquerel * *decay);
    // A very long uptake can underflow the decay to 0 and make the quotient infinite.
    if (!std::isfinite(factor) || !(factor > 0))
        return std::nullopt;
    return factor;
}

} // namespace

Calibration::Calibration(const Dataset &dataset, std::optional<Instant> acquisition)
{
    const QString stored = dataset.string(tags::units);
    unit = stored.isEmpty() ? QStringLiteral("native") : stored;
    if (stored == u"GML") {
        const QString type = dataset.string(tags::suvType);
        // A missing SUV Type counts as body weight; another type keeps the unit "GML".
        if (type.isEmpty() || type == u"BW")
            unit = QStringLiteral("SUVbw");
        return;
    }
    if (stored != u"BQML")
        return;
    if (const auto suv = bodyWeightFactor(dataset, acquisition)) {
        factor = *suv;
        unit = QStringLiteral("SUVbw");
    }
}
