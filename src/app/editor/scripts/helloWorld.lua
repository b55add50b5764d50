-- Author: Vantor
-- Name: helloWorld
-- Namespace: local
-- Description: Prints a greeting into the log window
-- Icon:
-- Hide: no
-- AlwaysLoaded: no

print("Hello from the editor's scripts")
