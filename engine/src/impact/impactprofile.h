// The downwind profiles of the impact distances. The profile of a source
// for one impact case is computed in its turn on the calling thread, or
// ahead of it together with the profiles of the next sources, each profile
// a task of its own on the worker threads; either way it is the same
// numbers, and its turn reports it in the same words.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "impact/impact.h"
#include "run/records.h"
#include "transmission/shortterm.h"

// For the current direction the wind blows onto the face of wall source s.
bool WallFacesAway(const forras& s);

// Room for the values of a profile, kept from profile to profile; new
// room is not cleared (the transmission writes every point).
class ProfileValues {
public:
    // Room for n values (what was there may be lost).
    double* Room(int64_t n);
    void swap(ProfileValues& other) noexcept {
        values_.swap(other.values_);
        std::swap(size_, other.size_);
    }

private:
    std::unique_ptr<double[]> values_;
    int64_t size_ = 0;
};

// The profile of the case being reported: its sources as the profile's
// transmission leaves them (the split parent followed by copies of its
// elements, or the source alone), and its values.
struct CaseProfile {
    TForrasArray sources;
    ProfileValues konc, sy, sz;
    ProfileRay ray;  // points n metres downwind; its arrays are the room above
};
const CaseProfile& CurrentCaseProfile();
// Its sources, for the annual means of the impact area.
TForrasArray& CurrentProfileSources();

// Bytes that the profiles hold for each element of a split source: its
// copy in the table of the case being reported and its entry in the
// profile prepared in its turn; with several threads also its copy in the
// table a batch is prepared from and its entries in the batches' profiles.
double ProfileBytesPerElement();

// The profile of Sources[i] (s, after its plume rise) for impact case k,
// whose meteorology is loaded: the transmission of its profile sources
// (throwing what it throws), values that underflowed set to 0, an area
// source's peaks joined by straight lines, and its scan, without printing.
// RunningMax ends as the largest value of the transmission.
ImpactScan ComputeCaseProfile(int i, int k, const forras& s);

// From here on the profiles of these sources (in this order) are computed
// ahead of their turns, in batches on the worker threads: the first
// profile that ComputeCaseProfile does not find computed starts a batch
// from that profile on, and the two batches after the one being reported
// are computed in the background meanwhile. A profile whose computation
// meets a fault flag is left to its turn. EndProfilesAhead waits for the
// batches still running and drops what was computed.
void BeginProfilesAhead(const std::vector<int>& order);
void EndProfilesAhead();
