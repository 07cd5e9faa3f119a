// Saving an ink component (.vlmc) from the linearization screen: the screen fills a curve file with the curves
// and notes to save, makes a manager of it and the predicted Lab ramp, and asks it once to save. The manager
// that builds the file and offers the save panel lives with the profile library; start-up installs its
// factory here, so the screen never sees that folder. Main thread only.
#pragma once

#include "app/curvefiles/quad_data_file.h"

#include "shared/documents/cielab.h"

#include <functional>
#include <memory>
#include <vector>

namespace curvefiles {

class InkComponentSaveManager {
public:
    using Factory = std::function<std::unique_ptr<InkComponentSaveManager>(QuadDataFile quadData,
                                                                           std::vector<documents::CIELab> lab)>;

    InkComponentSaveManager(QuadDataFile quadData, std::vector<documents::CIELab> lab);
    virtual ~InkComponentSaveManager();
    InkComponentSaveManager(const InkComponentSaveManager&) = delete;
    InkComponentSaveManager& operator=(const InkComponentSaveManager&) = delete;

    // The curve file whose name, ink list, output curves and notes are saved, and the Lab ramp saved with them.
    const QuadDataFile& quadData() const { return quadData_; }
    void setQuadData(QuadDataFile quadData) { quadData_ = std::move(quadData); }
    const std::vector<documents::CIELab>& lab() const { return lab_; }
    void setLab(std::vector<documents::CIELab> lab) { lab_ = std::move(lab); }

    // Builds the component, encodes it and offers it to the user to save; called once.
    virtual void saveComponent() = 0;

    // A manager from the installed factory; none until one is installed.
    static std::unique_ptr<InkComponentSaveManager> make(QuadDataFile quadData, std::vector<documents::CIELab> lab);
    // Installs the factory (start-up, or a fake in tests); an empty function removes it.
    static void setFactory(Factory factory);

private:
    QuadDataFile quadData_;
    std::vector<documents::CIELab> lab_;
};

}  // namespace curvefiles
