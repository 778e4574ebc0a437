-- main.lua of prepare_fails: it runs although luaprepare.lua raised.
release_print("main ran after a failed preparation")
