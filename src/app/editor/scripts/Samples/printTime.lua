-- Author: Vantor
-- Name: printTime
-- Namespace: local
-- Description: Prints the current date and time into the log window
-- Icon:
-- Hide: no
-- AlwaysLoaded: no

print(string.format("It is %s", os.date("%Y-%m-%d %H:%M:%S")))
