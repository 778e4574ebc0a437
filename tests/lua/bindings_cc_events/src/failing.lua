error("the script fails while it runs")
