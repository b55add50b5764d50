#include "app/editor/util/SvnEvents.h"

wxDEFINE_EVENT(EVT_SVN_PATHS_VALIDATED, SvnPathsValidatedEvent);
wxDEFINE_EVENT(EVT_SVN_ITEM_STATUS, SvnItemStatusEvent);
wxDEFINE_EVENT(EVT_SVN_LOCK, SvnCommandStatusEvent);
wxDEFINE_EVENT(EVT_SVN_UNLOCK, SvnCommandStatusEvent);
