// Echo of the processed input before anything is computed.
#pragma once

void WriteRunReport();
