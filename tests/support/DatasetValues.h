#pragma once

// Data sets assembled value by value for tests of code that reads parsed data
// sets: the bytes are exactly what a reader would have kept for each element.

#include "dicom/Dataset.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace dicomtest {

inline Dataset datasetOf(std::initializer_list<std::pair<Tag, std::string>> values)
{
    Dataset dataset;
    for (const auto &[tag, bytes] : values)
        dataset.values[tag] = SharedBytes::copyOf(bytes.data(), bytes.size());
    return dataset;
}

inline Dataset &setValue(Dataset &dataset, Tag tag, const std::string &bytes)
{
    dataset.values[tag] = SharedBytes::copyOf(bytes.data(), bytes.size());
    return dataset;
}

inline Dataset &setItems(Dataset &dataset, Tag sequence, std::vector<Dataset> items)
{
    dataset.items[sequence] = std::move(items);
    return dataset;
}

} // namespace dicomtest
