#include "base/io/net/WebSiteAddresses.h"

WebSiteAddresses& WebSiteAddresses::getInstance()
{
    static WebSiteAddresses instance;
    return instance;
}
