#pragma once

// Tables that depend on the sample rate, built once per rate and kept for the
// life of the process. Instances running at different rates each read the
// table of their own rate; a table is never rebuilt under a running voice.

#include <map>
#include <memory>
#include <mutex>

template <class Table>
class RateCache
{
public:
    // Called when a rate is set, never per sample: takes a lock and may
    // build. build(rate) returns the Table by value.
    template <class Build>
    static const Table& get(double rate, Build build)
    {
        static std::mutex mutex;
        static std::map<double, std::unique_ptr<const Table>> tables;
        std::lock_guard<std::mutex> lock(mutex);
        auto& table = tables[rate];
        if (table == nullptr)
            table = std::make_unique<const Table>(build(rate));
        return *table;
    }
};
