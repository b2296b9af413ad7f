// high_score
