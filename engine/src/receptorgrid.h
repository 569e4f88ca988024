// Where the receptor grid lies and its nodes.
#pragma once

void ComputeGridCentre();
void SetupReceptorGrid();
