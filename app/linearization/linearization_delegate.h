// What the linearization screen is told by a single-channel linearization model. The model calls both
// operations on its own work queue; an implementation moves to the main thread itself before it touches views
// or reads the model's results, and never waits there for the main thread.
#pragma once

#include <vector>

namespace linearization {

class LinearizationDelegate {
public:
    virtual ~LinearizationDelegate() = default;

    // A new linearized quad curve set is ready: one list of ink amounts per channel, in the quad's ink order.
    virtual void linearizedQuadDidUpdate(const std::vector<std::vector<double>>& quad) = 0;
    // A new correction curve and new targets are ready.
    virtual void correctionCurveDidUpdate() = 0;
};

}  // namespace linearization
