// The operator shell shared by the file-import surface operators: the file
// parameter and Reload pulse, the load state, the information channels and
// texts. Each plug-in derives its operator from it with its own frame store.
#pragma once

#include "FileImportVariant.h"

// The host's headers use the fixed-width integer types without including
// their header.
#include <cstdint>

#include "SOP_CPlusPlusBase.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

// Parameter registration must not fail; a failure is a programming error and
// stops the plug-in whether or not assertions are compiled in.
#define FILEIMPORT_REQUIRE(cond)                                                                   \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", __FILE__, __LINE__,        \
                         __func__, #cond);                                                         \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace FILEIMPORT_NS {

template <class Frames> class ImportOperator : public SOP_CPlusPlusBase {
  public:
    explicit ImportOperator(const OP_NodeInfo* info) : nodeInfo(info) {}

    void getGeneralInfo(SOP_GeneralInfo* ginfo, const OP_Inputs*, void*) override {
        // The first setting stays as the host preset it; the geometry is built
        // on the CPU through execute.
        ginfo->cookEveryFrameIfAsked = false;
        ginfo->directToGPU = false;
    }

    void executeVBO(SOP_VBOOutput*, const OP_Inputs*, void*) override {}

    int32_t getNumInfoCHOPChans(void*) override { return 2; }

    void getInfoCHOPChan(int32_t index, OP_InfoCHOPChan* chan, void*) override {
        if (index == 0) {
            chan->name->setString("file_loaded");
            chan->value = currentFile.empty() ? 0.0f : 1.0f;
        } else if (index == 1) {
            chan->name->setString("file_error");
            chan->value = loadFailed() ? 1.0f : 0.0f;
        }
    }

    bool getInfoDATSize(OP_InfoDATSize* size, void*) override {
        size->rows = 3;
        size->cols = 2;
        size->byColumn = false;
        return true;
    }

    void getInfoDATEntries(int32_t, int32_t, OP_InfoDATEntries*, void*) override {}

    void getErrorString(OP_String* error, void*) override {
        if (!lastError.empty()) error->setString(("Unable to load file: " + lastError).c_str());
    }

    void getInfoPopupString(OP_String* popup, void*) override {
        popup->setString(popupText("").c_str());
    }

    void pulsePressed(const char* name, void*) override {
        if (name != nullptr && std::strcmp(name, "Reload") == 0) reloadPending = true;
    }

  protected:
    static constexpr const char* kFilePar = "File";
    static constexpr const char* kReloadPar = "Reload";

    void appendFileParameters(OP_ParameterManager* manager) {
        OP_StringParameter file(kFilePar);
        file.label = "File";
        OP_ParAppendResult res = manager->appendFile(file);
        FILEIMPORT_REQUIRE(res == OP_ParAppendResult::Success);

        OP_NumericParameter reload(kReloadPar);
        reload.label = "Reload";
        res = manager->appendPulse(reload);
        FILEIMPORT_REQUIRE(res == OP_ParAppendResult::Success);
    }

    // Reads the file again when its path changed or Reload was pressed; an
    // empty path unloads it. A failed load is tried again on every cook.
    void reloadIfNeeded(const OP_Inputs* inputs) {
        const char* par = inputs->getParFilePath(kFilePar);
        const std::string path = par != nullptr ? par : "";
        if (path == currentFile && !reloadPending && failedFile.empty()) return;
        currentFile = path;
        reloadPending = false;
        failedFile.clear();
        if (currentFile.empty()) {
            frames.clear(); // the last error text stays for the error string
            return;
        }
        std::string error;
        bool loaded;
        try {
            loaded = frames.openFile(currentFile, error);
        } catch (const std::exception& e) {
            // Nothing may escape into the host; a load that ran out of memory
            // is a failed load like any other.
            frames.clear();
            error = e.what();
            loaded = false;
        }
        if (loaded) {
            lastError.clear();
        } else {
            // currentFile goes empty so that the next cook tries again; the
            // failed path is kept apart so the failure stays visible.
            failedFile = currentFile;
            currentFile.clear();
            lastError = error;
        }
    }

    bool loadFailed() const { return !failedFile.empty() && !lastError.empty(); }

    // The information text; details follow the loaded file's line.
    std::string popupText(const std::string& details) const {
        if (loadFailed()) return "Unable to load file: " + lastError;
        if (currentFile.empty()) return "No file loaded.";
        return "Loaded file: " + currentFile + "\n\n" + details;
    }

    const OP_NodeInfo* nodeInfo; // kept, not used
    std::string currentFile;     // path loaded (empty when none)
    bool reloadPending = false;
    std::string lastError; // text of the last failed load
    Frames frames;

  private:
    std::string failedFile; // path whose load failed, until a load succeeds or the path changes
};

} // namespace FILEIMPORT_NS
