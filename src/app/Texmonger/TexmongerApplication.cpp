#include "app/Texmonger/TexmongerApplication.h"

#include <cstdio>
#include <cstdlib>

#include "app/Texmonger/CommandLine.h"
#include "app/Texmonger/ConversionScheduler.h"
#include "app/Texmonger/ConversionDriver.h"
#include "app/Texmonger/DdsMetadata.h"
#include "app/Texmonger/InputScan.h"
#include "app/Texmonger/ProtectedLogSink.h"
#include "app/Texmonger/TargetTypes.h"
#include "app/Texmonger/TextureConversion.h"
#include "app/Texmonger/TextureCacheClient.h"
#include "base/io/DomXMLFile.h"
#include "base/io/net/CurlHTTPSRequest.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/misc/FileLogSink.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/misc/SystemUtil.h"
#include "base/platform/PlatformThread.h"

namespace texmonger_application_detail
{
// Plain paths are opened through the file manager; one folder loader with no root serves them all,
// registered once per process however many runs it holds.
void registerNativeFileLoader()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    FileManager::getInstance().addFileLoader(new NativeFileLoader(0, ""));
}

bool convertOnWorker(TextureConversion& conversion, WorkerSlots& workers, bool silent)
{
    return convertTexture(conversion, workers, silent);
}
}

TexmongerApplication::TexmongerApplication(const std::string& directory)
    : workers(platformUsableProcessorCount()), applicationDirectory(directory)
{
}

TexmongerApplication::~TexmongerApplication()
{
    OnExit();
}

void TexmongerApplication::createLogSinks()
{
    logFile = std::make_unique<FileLogSink>(applicationDirectory + "Texmonger_log.txt", false);
    stdoutLog = std::make_unique<ProtectedLogSink>(&consoleSink);
    fileLog = std::make_unique<ProtectedLogSink>(logFile.get());
    Log::getInstance().addSink(stdoutLog.get());
    Log::getInstance().addSink(fileLog.get());
}

bool TexmongerApplication::loadSettings()
{
    std::string path = applicationDirectory + "Texmonger" + ".xml";
    settings = std::make_unique<DomXMLFile>();
    if (!settings->loadFile(path.c_str(), true))
    {
        Log::getInstance().printError("Error: Failed to load settings file: %s\n", path.c_str());
        settings.reset();
        return false;
    }
    const char* filter = settings->getValue("Texmonger.settings.source_path_filter", true);
    if (filter != nullptr)
        sourcePathFilter = filter;
    TextureCacheServer cacheServer;
    if (const char* host = settings->getValue("Texmonger.settings.texture_cache_server#host", true))
        cacheServer.host = host;
    if (const char* port = settings->getValue("Texmonger.settings.texture_cache_server#port", true))
    {
        char* end = nullptr;
        unsigned long value = std::strtoul(port, &end, 10);
        if (end != port && *end == '\0' && value > 0 && value < 65536)
            cacheServer.port = static_cast<uint32_t>(value);
        else
            Log::getInstance().printWarning("Warning: Invalid texture cache server port '%s'; using %u.\n", port,
                                            cacheServer.port);
    }
    if (const char* certificates = settings->getValue("Texmonger.settings.texture_cache_server#certificate_file", true))
        cacheServer.certificateFile = certificates;
    TextureCacheClient::setServer(cacheServer);
    return true;
}

bool TexmongerApplication::OnInit(const std::vector<std::string>& args)
{
    exitCode = -1;
    abortOnError = false;
    allSucceeded = true;
    texmonger_application_detail::registerNativeFileLoader();
    if (applicationDirectory.empty())
        getApplicationDirectory(applicationDirectory);

    if (args.size() <= 1)
    {
        std::fputs("Error: GUI mode currently unavailable.\n", stderr);
        std::fflush(stderr);
        // There is no dialog mode to fall back to: a run without work is a failed run.
        exitCode = 1;
        return true;
    }

    // Before any sink exists: without TLS support the cache requests simply fail later.
    httpsSetUp = CurlHTTPSRequest::initGlobal();
    createLogSinks();
    exitCode = 1;

    if (hasHelpOption(args))
    {
        printHelp();
        return true;
    }
    if (!loadSettings())
        return true;

    ConversionOptions options;
    bool anyOption = false;
    for (size_t i = 1; i < args.size(); ++i)
        anyOption = anyOption || (!args[i].empty() && args[i][0] == '-');
    if (anyOption)
    {
        std::string error;
        if (!parseOptions(args, options, error))
        {
            // Option errors go to the console only; the log file keeps the previous run.
            std::fputs(error.c_str(), stderr);
            std::fflush(stderr);
            return true;
        }
    }
    else
    {
        parsePositionalInputs(args, options);
    }
    abortOnError = options.abortOnError;
    showDialogs = options.showDialogs;

    std::vector<TextureConversion> conversions;
    collectConversions(options, sourcePathFilter, conversions);

    bool succeeded = true;
    if (options.printNonGenerated)
        printNonGeneratedTargets(*options.arch, conversions);
    else if (takeDdsSettings(conversions, options, succeeded))
        runConversions(conversions, options, succeeded);
    // The closing line carries no file name.
    stdoutLog->clearCurrentFile();
    fileLog->clearCurrentFile();
    finish(succeeded && allSucceeded);
    return true;
}

bool TexmongerApplication::takeDdsSettings(std::vector<TextureConversion>& conversions,
                                           const ConversionOptions& options, bool& succeeded)
{
    // ASTC targets take their settings from a DDS made for the same texture. A failure fails the
    // run, but the record is still converted unless the run stops at its first error.
    if (options.arch->id == TARGET_TYPE_DDS)
        return true;
    for (TextureConversion& conversion : conversions)
    {
        if (!conversion.deriveFromDds || extractDdsMetadata(conversion, options.arch->id))
            continue;
        succeeded = false;
        if (abortOnError)
            return false;
    }
    return true;
}

void TexmongerApplication::runConversions(std::vector<TextureConversion>& conversions,
                                          const ConversionOptions& options, bool& succeeded)
{
    applyOptionOverrides(conversions, options);
    std::string workingDirectory;
    getCurrentDirectory(workingDirectory);
    applySkipMipExclusion(conversions, options, workingDirectory);
    if (conversions.size() >= 2)
        Log::getInstance().print("Performing %d texture conversions.\n", static_cast<int>(conversions.size()));
    if (!options.singleThreaded)
    {
        ConversionTaskContext context;
        context.stdoutLog = stdoutLog.get();
        context.fileLog = fileLog.get();
        context.workers = &workers;
        context.abortOnError = abortOnError;
        context.allSucceeded = &allSucceeded;
        context.convert = texmonger_application_detail::convertOnWorker;
        ConversionTaskList tasks;
        for (TextureConversion& conversion : conversions)
            tasks.emplace_back(conversion.targetTypeId,
                               std::make_unique<ConversionTask>(ConversionTask{&context, &conversion, options.silent}));
        bool stopped = false;
        runConversionsParallel(workers, tasks, stopped);
        return;
    }
    for (TextureConversion& conversion : conversions)
    {
        stdoutLog->setCurrentFile(conversion.targetFile.c_str());
        fileLog->setCurrentFile(conversion.targetFile.c_str());
        if (!texmonger_application_detail::convertOnWorker(conversion, workers, options.silent))
        {
            succeeded = false;
            if (abortOnError)
                return;
        }
    }
}

void TexmongerApplication::finish(bool succeeded)
{
    if (!showDialogs)
    {
        if (succeeded)
            Log::getInstance().print("Operation completed with no errors.\n");
        else if (!abortOnError)
            Log::getInstance().print("Operation completed with errors (check the log file).\n");
        else
            Log::getInstance().print("Operation aborted due to fatal errors.\n");
    }
    else
    {
        // Without a window system the message box is the console's standard error.
        const char* text = !succeeded                         ? "Operation completed with errors (check the log file)"
                           : stdoutLog->warningCount() == 0 ? "Operation completed with no errors"
                                                              : "Operation completed with warnings (check the log file)";
        showErrorMessageBox("Texmonger", text);
    }
    exitCode = succeeded ? 0 : 1;
}

void TexmongerApplication::OnExit()
{
    if (httpsSetUp)
    {
        CurlHTTPSRequest::releaseGlobal();
        httpsSetUp = false;
    }
    settings.reset();
    if (stdoutLog != nullptr)
    {
        Log::getInstance().removeSink(stdoutLog.get());
        stdoutLog.reset();
    }
    if (fileLog != nullptr)
    {
        Log::getInstance().removeSink(fileLog.get());
        fileLog.reset();
    }
    logFile.reset();
}
