// Closing steps of the input file: pollutant slot, completeness check of
// the averaging mode and the meteorological situations.
#pragma once

struct ParseFlags {
    bool prn = false, lsz = false, source = false, szs = false, eli = false, khm = false,
         ste = false, khe = false, hsz = false, dom = false, fer = false, rec = false, vip = false;
};

void CompleteInput(const ParseFlags& flags);
